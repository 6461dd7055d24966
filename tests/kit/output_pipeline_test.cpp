// The output pipeline: what the local screen, the capture file and the caller
// each receive, and the line count behind paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kit/output/output.h"
#include "kit/records/helpers.h"
#include "tests/kit/output_fixture.h"

using OutputTest = DisplayTest;

namespace {

// String 72 of the fixture as the caller sees it: the @X0E in front becomes bright yellow on
// black, and the space after the question mark is added by the prompt, since the string itself
// ends at "?".
const std::string PagePromptSent = Ansi("[1;33;40m") + "More (Y/n/ns)? ";

}  // namespace

// An empty text with a line end still counts as a line, so the count goes from the fixture's 1 to
// 2; without a line end nothing reaches the caller.
TEST_F(OutputTest, EmptyTexts) {
    PrintText("");
    EXPECT_EQ(Sent(), "");
    PrintLine("");
    EXPECT_EQ(Sent(), "\r\n");
    EXPECT_EQ(DoorState().PageLines, 2);
}

// The 25 codes take 100 characters and the text 50, but each code grows to a ten-byte sequence, so
// the caller gets 300 bytes before the line end. An expansion cut at 255 characters would fail
// here.
TEST_F(OutputTest, LongExpansionReachesEverySinkWhole) {
    StartCapture();
    std::string text;
    for (int i = 0; i < 25; ++i)
        text += "@X1F";
    text += std::string(50, 'a');
    PrintLine(text);
    std::string expected;
    for (int i = 0; i < 25; ++i)
        expected += Ansi("[1;37;44m");
    expected += std::string(50, 'a');
    EXPECT_EQ(Sent(), expected + "\r\n");
    EXPECT_EQ(ScreenRow(1), std::string(50, 'a'));
    // Column 50 holds the last letter; its attribute shows that the colour lasts to the end of the
    // text.
    EXPECT_EQ(Attr(50, 1), 0x1F);
    EXPECT_EQ(crt::WhereY(), 2);
    EXPECT_EQ(Captured(), std::string(50, 'a') + "\r\n");
}

TEST_F(OutputTest, CaptureGetsThePlainTextCutAt79) {
    StartCapture();
    // Without its codes this line has 6 + 90 = 96 characters. The capture keeps 79 of them, so 73
    // of the 90 letters remain after "Hello ", whereas the caller gets all 90.
    std::string text = "@X1FHello @X0A" + std::string(90, 'b');
    PrintLine(text);
    // The limit starts anew with the next text: x is captured, and on a line of its own, because
    // the line end is written even after a cut.
    PrintText("@X07x");
    EXPECT_EQ(Sent(), Ansi("[1;37;44m") + "Hello " + Ansi("[1;32;40m") + std::string(90, 'b') +
                          "\r\n" + Ansi("[0;37;40m") + "x");
    EXPECT_EQ(Captured(), "Hello " + std::string(73, 'b') + "\r\nx");
}

TEST_F(OutputTest, LocalModeSendsNothing) {
    StartCapture();
    // Local mode has to hold back the caller's bytes from PrintLine and RawLine alike, while the
    // screen and the capture go on as usual.
    DoorInfo.LocalMode = 1;
    PrintLine("@X1FHi");
    RawLine("raw");
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(ScreenRow(1), "Hi");
    EXPECT_EQ(ScreenRow(2), "raw");
    EXPECT_EQ(Captured(), "Hi\r\nraw\r\n");
}

TEST_F(OutputTest, RawWritesAreUnexpanded) {
    StartCapture();
    // Interpreted, the first half would set a colour and the second would clear the screen.
    // Written raw, they fill eight cells of the row, the escape character included.
    RawText("@X1F" + Ansi("[2J"));
    EXPECT_EQ(Sent(), "@X1F" + Ansi("[2J"));
    EXPECT_EQ(ScreenRow(1), "@X1F\x1b[2J");
    EXPECT_EQ(Captured(), "@X1F" + Ansi("[2J"));
}

// A key waits in the keyboard throughout: a page prompt would take it.
TEST_F(OutputTest, WithoutPagingTheCountWrapsAndNothingPrompts) {
    crt::PushKeys("\r");
    DoorInfo.UserLines = 5;
    for (int i = 0; i < 300; ++i)
        PrintLine("x");
    // The count is kept modulo 256: it starts at 1, and 300 lines bring it to 301, which leaves
    // 45. With a page of 5 lines a prompt would have been due long before that if paging were on.
    EXPECT_EQ(DoorState().PageLines, (1 + 300) % 256);
    EXPECT_TRUE(crt::KeyPressed());
}

// Ten raw lines take the count from 1 to 11, well past the page of 5 with paging on. RawLine only
// moves the count, so the pushed key must still be waiting at the end.
TEST_F(OutputTest, RawLineCountsButNeverPrompts) {
    crt::PushKeys("\r");
    DoorState().PagingOn = 1;
    DoorInfo.UserLines = 5;
    for (int i = 0; i < 10; ++i)
        RawLine("x");
    EXPECT_EQ(DoorState().PageLines, 11);
    EXPECT_TRUE(crt::KeyPressed());
    EXPECT_EQ(Sent().find("More"), std::string::npos);
}

// The prompt comes when the count reaches UserLines, 24 in the fixture. From 1, 22 lines bring it
// to 23 and the next one fills the page. The prompt leaves the count at 1 again, so the second
// page is as long as the first.
TEST_F(OutputTest, PrintLinePromptsAtAFullPage) {
    DoorState().PagingOn = 1;
    crt::PushKeys("\r\r");
    for (int i = 0; i < 22; ++i)
        PrintLine("x");
    EXPECT_EQ(Sent().find("More"), std::string::npos);
    PrintLine("x");
    EXPECT_NE(Sent().find(PagePromptSent), std::string::npos);
    EXPECT_EQ(DoorState().PageLines, 1);
    for (int i = 0; i < 22; ++i)
        PrintLine("x");
    // Sent() hands out only what came since the last call, so this search covers the second page
    // alone and can't find the first prompt again.
    EXPECT_EQ(Sent().find("More"), std::string::npos);
    PrintLine("x");
    EXPECT_NE(Sent().find(PagePromptSent), std::string::npos);
    EXPECT_FALSE(crt::KeyPressed());
}

// After one line the count is 2 against a page length of 0. The check for a full page must
// therefore accept a count beyond the length; a test for equality would not prompt here.
TEST_F(OutputTest, PageLengthZeroPromptsAfterEveryLine) {
    DoorState().PagingOn = 1;
    DoorInfo.UserLines = 0;
    crt::PushKeys("\r\r");
    PrintLine("a");
    // Enter alone leaves no echo, so the erasing follows the prompt directly.
    EXPECT_EQ(Sent(),
              "a\r\n" + PagePromptSent + Ansi("[78D") + std::string(78, ' ') + Ansi("[78D"));
    PrintLine("b");
    EXPECT_FALSE(crt::KeyPressed());
}

TEST_F(OutputTest, CursorHelpers) {
    // The call takes the column first, the sequence has the row first.
    CursorTo(10, 5);
    EXPECT_EQ(Sent(), Ansi("[5;10H"));
    CursorLeft(78);
    EXPECT_EQ(Sent(), Ansi("[78D"));
}

TEST_F(OutputTest, LocalColourText) {
    struct Case {
        const char* text;
        const char* shown;
        uint8_t attr;
    };
    // The first digit is the background and the second the text colour. A background of 9 shows as
    // 1. Small e and Z are not read as hex digits: in the second place both give 3, and Z in the
    // first place gives 7. Exactly two characters belong to a code, so "@X1Email" leaves "mail",
    // and a lone "@" stays as text.
    for (const Case& c :
         {Case{"@X1EHello", "Hello", 0x1E}, Case{"@X9EHi", "Hi", 0x1E}, Case{"@X1eHi", "Hi", 0x13},
          Case{"@XZZHi", "Hi", 0x73}, Case{"@X1Email@home", "mail@home", 0x1E}}) {
        // Each case starts on an empty screen, otherwise the texts would run together in row 1.
        crt::TextMode(3);
        LocalColourText(c.text);
        EXPECT_EQ(ScreenRow(1), c.shown) << c.text;
        EXPECT_EQ(Attr(1, 1), c.attr) << c.text;
    }
    // The clear-screen code removes the junk and puts the cursor back to the top left, so "new"
    // starts in row 1. The code cut off at the end is dropped without a trace.
    LocalColourText("@X07junk@CLS@@X4Fnew@X1");
    EXPECT_EQ(ScreenRow(1), "new");
    EXPECT_EQ(Attr(1, 1), 0x4F);
    EXPECT_EQ(Sent(), "");
}

// A text without "@" and Ctrl-A takes the pipeline's short way; "@X" at its
// end (a colour code cut off, dropped by both passes) sends the same text the
// whole way through the MCI interpreter. Every sink must get the same either
// way: the caller's bytes, the capture (cut at 79), the local screen with
// its sequences, wrap and scroll, and the line count.
TEST_F(OutputTest, TextsWithoutCodesGoTheShortWayWithTheSameResult) {
    StartCapture();
    // None of the pieces holds "@" or Ctrl-A, so no mixture of them leaves the short way. Some are
    // only parts of a sequence, such as the opening, the numbers and the closing "m", so that
    // joined at random they also form sequences that are broken off or go on in the next text.
    const std::vector<std::string> pieces = {"Hello",
                                             " ",
                                             "x:A5",
                                             ":B",
                                             std::string(81, '='),
                                             std::string(16, '-'),
                                             "\r",
                                             "\n",
                                             "\t",
                                             "\b",
                                             "\a",
                                             "\f",
                                             Ansi("["),
                                             "1;33;44",
                                             "m",
                                             "[2J",
                                             Ansi("[1;31m"),
                                             Ansi("[K"),
                                             Ansi("[s") + "ab" + Ansi("[u"),
                                             "\x1b",
                                             "\xB0\xB1\xDB\xFF",
                                             "5"};
    // The fixed seed gives the same texts on each run, so the round number in a failure is enough
    // to find them again.
    std::mt19937 random(1993);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<std::string, bool>> prints;
        for (int n = 1 + int(random() % 4); n > 0; --n) {
            std::string text;
            for (int k = int(random() % 10); k > 0; --k)
                text += pieces[random() % pieces.size()];
            // 253 leaves room for the two characters of "@X", so the longer variant stays within
            // 255.
            text.resize(std::min<size_t>(text.size(), 253));
            prints.emplace_back(text, random() % 2 == 0);
        }
        // Both variants must start from the same state, so the ANSI state, the screen and the
        // count are reset. The capture file keeps growing instead, and its length beforehand marks
        // where this run's part begins.
        auto run = [&](const char* suffix) {
            ResetLocalAnsi();
            crt::TextMode(3);
            DoorState().PageLines = 1;
            size_t captured = Captured().size();
            for (const auto& [text, lineEnd] : prints) {
                if (lineEnd)
                    PrintLine(text + suffix);
                else
                    PrintText(text + suffix);
            }
            const uint8_t* v = crt::VideoMemory();
            // The screen is compared as 25 rows of 160 bytes, character and attribute for each of
            // 80 columns. AnsiPending is included because a sequence left unfinished would change
            // how the next text is shown.
            return std::vector<std::string>{
                Sent(), Captured().substr(captured), std::string(v, v + 25 * 160),
                std::to_string(crt::WhereX()) + "," + std::to_string(crt::WhereY()) + "," +
                    std::to_string(crt::TextAttr()) + "," + AnsiPending.str() + "," +
                    std::to_string(DoorState().PageLines)};
        };
        std::vector<std::string> shortWay = run("");
        std::vector<std::string> wholeWay = run("@X");
        ASSERT_EQ(shortWay, wholeWay) << "round " << round;
    }
}

// A line of coloured pieces goes out laid out at once only when the
// interpreter could do nothing but colour it; PrintLine of the pieces joined
// is the reference on every sink, for an ANSI and an ASCII caller, with the
// capture on and off and in a local call. A line it refuses prints nothing.
TEST_F(OutputTest, ColourLinesGiveEverySinkWhatTheInterpreterGives) {
    // The file must be open before the first run, because fresh() begins by closing it.
    StartCapture();
    using Pieces = std::vector<std::pair<std::string, std::string>>;
    std::string caller;  // everything sent, kept across the takes
    auto state = [&] {
        // Sent() empties the record as it reads it. Two takes around a refused line could not be
        // compared unless the bytes were gathered here.
        caller += Sent();
        const uint8_t* v = crt::VideoMemory();
        return std::vector<std::string>{
            caller, Captured(), std::string(v, v + 25 * 160),
            std::to_string(crt::WhereX()) + "," + std::to_string(crt::WhereY()) + "," +
                std::to_string(crt::TextAttr()) + "," + AnsiPending.str() + "," +
                std::to_string(DoorState().PageLines)};
    };
    // Which sinks differ, rather than a dump of the video memory.
    auto differ = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        static const char* sinks[] = {"caller", "capture", "screen", "cursor, ANSI, count"};
        std::string d;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) d += std::string(sinks[i]) + " ";
        return d;
    };
    auto fresh = [&] {
        ResetLocalAnsi();
        crt::TextMode(3);
        DoorState().PageLines = 1;
        caller.clear();
        // Captured() reads the whole file, so each run creates it anew and needs no offset into
        // it.
        dos::CloseText(CaptureFile);
        StartCapture();
    };
    struct Mode {
        const char* emulation;
        uint8_t capture;
        uint8_t local;
    };
    const Mode modes[] = {{"ANS", 1, 0}, {"ans", 0, 0}, {"ASC", 1, 0}, {"ANS", 1, 1}};
    auto setMode = [](const Mode& mode) {
        DoorInfo.Emulation = mode.emulation;
        DoorInfo.CaptureOn = mode.capture;
        DoorInfo.LocalMode = mode.local;
    };
    // The single text that PrintLine gets for the same line, each colour code directly in front of
    // its piece.
    auto joined = [](const Pieces& line) {
        std::string j;
        for (const auto& [colour, text] : line)
            j += colour + text;
        return j;
    };
    // Lines in a row, so that the screen, the ANSI state and the count carry
    // from one to the next; each taken line is printed by the short way or
    // the interpreter, a refused one by the interpreter in both runs.
    auto run = [&](const std::vector<Pieces>& lines, bool colourLines, std::vector<bool>* took) {
        fresh();
        for (const Pieces& line : lines) {
            std::vector<ColourPiece> pieces;
            for (const auto& [colour, text] : line)
                pieces.push_back({colour, text});
            bool taken = false;
            if (colourLines) {
                // The state is taken on both sides of the call because a refused line is printed
                // by PrintLine afterwards; anything PrintColourLine had already put out would then
                // appear twice.
                std::vector<std::string> before = state();
                taken = PrintColourLine(pieces);
                if (!taken) {
                    EXPECT_EQ(differ(state(), before), "") << "a refused line printed";
                }
                if (took) took->push_back(taken);
            }
            if (!taken) PrintLine(joined(line));
        }
        return state();
    };
    // Plays the same lines twice in each mode, once through PrintColourLine and once through
    // PrintLine alone, and compares the end states. The expected answer applies to each line of
    // the list, so accepted and refused lines can't be mixed in one call.
    auto check = [&](const std::vector<Pieces>& lines, bool accepted, const std::string& name) {
        for (const Mode& mode : modes) {
            setMode(mode);
            std::vector<bool> took;
            std::vector<std::string> shortWay = run(lines, true, &took);
            std::vector<std::string> reference = run(lines, false, nullptr);
            EXPECT_EQ(differ(shortWay, reference), "")
                << name << " " << mode.emulation << int(mode.capture) << int(mode.local);
            for (bool t : took)
                EXPECT_EQ(t, accepted) << name << " " << mode.emulation;
        }
    };
    struct Case {
        const char* name;
        Pieces line;
        bool accepted;
    };
    // With three characters on each side this makes 79, the longest line accepted; a fourth in
    // front makes 80 and is refused. It is the same 79 at which the capture is cut.
    const std::string plain73(79 - 6, 'p');
    // A colour must be four characters long and start with "@X" or "@x"; the two after that may be
    // anything, even "@" or a control character. In the texts an "@" leads to refusal wherever it
    // stands, while escape sequences and a bare ":A5" do not. Places 16 and 31, counted from 0,
    // are the first and the last of the second sixteen characters.
    const std::vector<Case> cases = {
        {"report", {{"@X07", "Ann Ober  "}, {"@X0F", "03-07-96 "}, {"@X07", "DnLoad"}}, true},
        {"small x", {{"@x1e", "a"}, {"@xa1", "b"}}, true},
        {"no digits", {{"@XZZ", "a"}, {"@Xz@", "b"}}, true},
        {"codes as digits", {{"@X@A", "b"}, {"@X\x01\x01", "c"}, {"@X\x1b[", "m"}}, true},
        {"a suffix after a colour", {{"@X07", ":A5@"}}, false},
        {"empty texts", {{"@X07", ""}, {"@X0F", ""}}, true},
        {"no pieces", {}, true},
        {"sequences in the texts", {{"@X07", "\x1b[1;31mRed\x1b["}, {"@X0F", "2J:A5 :B3"}}, true},
        {"a sequence across the line end", {{"@X07", "x\x1b["}}, true},
        {"control characters", {{"@X07", "\r\n\t\b\a\f\xB0\xFF"}}, true},
        {"79 plain characters", {{"@X07", "abc"}, {"@X0F", plain73}, {"@X07", "xyz"}}, true},
        {"80 plain characters", {{"@X07", "abcd"}, {"@X0F", plain73}, {"@X07", "xyz"}}, false},
        {"short colour", {{"@X0", "a"}}, false},
        {"long colour", {{"@X07@", "a"}}, false},
        {"no colour", {{"", "a"}}, false},
        {"other code", {{"@Y07", "a"}}, false},
        {"at sign", {{"@X07", "Ann@Ober"}}, false},
        {"at sign last", {{"@X07", "a"}, {"@X0F", "b@"}}, false},
        {"name code", {{"@X07", "@NODE@"}}, false},
        {"clear screen", {{"@X07", "@CLS@"}}, false},
        {"at sign at sixteen",
         {{"@X07", std::string(16, 'a') + "@" + std::string(15, 'b')}},
         false},
        {"at sign at thirty-one", {{"@X07", std::string(31, 'a') + "@"}}, false},
    };
    for (const Case& c : cases) {
        check({c.line}, c.accepted, c.name);
        // Three in a row show what one line leaves to the next, for instance a sequence opened at
        // the end of a text and met by the colour of the following line.
        check({c.line, c.line, c.line}, c.accepted, std::string(c.name) + " three times");
    }
    // Another colour at the same place of the next line.
    check({{{"@X07", "a"}, {"@X0F", "b"}},
           {{"@X0F", "a"}, {"@X07", "b"}},
           {{"@x0f", "a"}, {"@X1F", "b"}},
           {{"@X1F", "a"}, {"@X1E", "b"}}},
          true, "colours change from line to line");
    // Twenty-one colours fit in the first part at the longest sequence each;
    // one more might not.
    Pieces many;
    // The texts are empty, so the limit of 79 plain characters plays no part and only the number
    // of colours can decide.
    for (int i = 0; i < 21; ++i)
        many.push_back({"@X8F", ""});
    check({many}, true, "21 colours");
    many.push_back({"@X8F", ""});
    check({many}, false, "22 colours");

    // A Ctrl-A anywhere in a text is refused (the interpreter would prompt).
    for (const std::string& text : {std::string("Mal\x01lory"), std::string(20, 'a') + "\x01",
                                    std::string(16, 'a') + "\x01" + std::string(16, 'b')}) {
        const ColourPiece pieces[] = {{"@X07", "a"}, {"@X0F", text}};
        // Only the refusal and the unchanged sinks are checked here. PrintLine is left out, as its
        // prompt would wait for a key.
        std::vector<std::string> before = state();
        EXPECT_FALSE(PrintColourLine(pieces));
        EXPECT_EQ(differ(state(), before), "");
    }

    // Paging: the page fills on colour lines and each prompt takes a key.
    DoorState().PagingOn = 1;
    // With a page of 3 the count goes from 1 to 3 on the second line, which prompts and starts
    // again at 1; the third line brings it to 2. That is one prompt a run, and four modes with two
    // runs each take the eight keys.
    DoorInfo.UserLines = 3;
    crt::PushKeys(std::string(8, '\r'));  // one prompt a run
    check({cases[0].line, cases[0].line, cases[0].line}, true, "paging");
    EXPECT_FALSE(crt::KeyPressed());
    // The random lines below would meet prompts with no key waiting, so paging has to be off
    // again.
    DoorState().PagingOn = 0;

    // Random lines of the characters that matter (no Ctrl-A: a prompt would wait).
    const std::vector<std::string> bits = {"a",
                                           "Zz",
                                           " ",
                                           "@",
                                           "@X",
                                           "@X1F",
                                           "@x4",
                                           ":",
                                           ":A5@",
                                           "\x1b",
                                           "\x1b[1;31m",
                                           "[",
                                           "9",
                                           "\r",
                                           "\xB0",
                                           "\n",
                                           std::string(17, 'q')};
    std::mt19937 random(2024);
    // Joins up to five bits and cuts the result at the given length, which can split a colour code
    // or a sequence in the middle.
    auto text = [&](size_t most) {
        std::string t;
        for (int n = int(random() % 6); n > 0; --n)
            t += bits[random() % bits.size()];
        return t.substr(0, most);
    };
    for (int round = 0; round < 150; ++round) {
        std::vector<Pieces> lines;
        for (int l = 1 + int(random() % 3); l > 0; --l) {
            Pieces line;
            for (int p = int(random() % 5); p > 0; --p) {
                // Three in four colours start with "@X" and have up to two random characters after
                // it; the rest are up to four characters of anything.
                std::string colour = random() % 4 ? "@X" + text(2) : text(4);
                // Half of the colours that came out too short are replaced by a complete one such
                // as @X07 or @Xa7, so that enough lines have a chance of being accepted.
                if (colour.size() < 4 && random() % 2)
                    colour = std::string("@X") + "0F7a"[random() % 4] + "7";
                line.push_back({colour, text(30)});
            }
            lines.push_back(line);
        }
        for (const Mode& mode : modes) {
            setMode(mode);
            // Whether a random line is accepted is left open. It must only come out the same as
            // through PrintLine, and run() still checks that a refused one printed nothing.
            std::vector<std::string> shortWay = run(lines, true, nullptr);
            ASSERT_EQ(differ(shortWay, run(lines, false, nullptr)), "")
                << "round " << round << " " << mode.emulation;
        }
    }
}

// The scan for "@" and Ctrl-A at every place of every length a line takes,
// after an ANSI caller's sequence and with none.
TEST_F(OutputTest, ColourLinesFindACodeStartAnywhere) {
    for (const char* emulation : {"ANS", "ASC"}) {
        DoorInfo.Emulation = emulation;
        for (size_t n = 0; n <= PlainTextMax; ++n) {
            for (char code : {'@', '\x01'}) {
                // For a length of 3 this makes three refused lines for each of the two codes, then
                // one accepted line without a code below. Length 0 has no place for a code and
                // only gets the accepted one.
                for (size_t k = 0; k < n; ++k) {
                    std::string text(n, 'a');
                    text[k] = code;
                    const ColourPiece pieces[] = {{"@X07", text}};
                    ASSERT_FALSE(PrintColourLine(pieces)) << emulation << " " << n << " " << k;
                }
            }
            // The accepted line shows that the refusals above come from the code character and not
            // from the length, up to and including PlainTextMax.
            const std::string text(n, 'a');
            const ColourPiece pieces[] = {{"@X07", text}};
            ASSERT_TRUE(PrintColourLine(pieces)) << emulation << " " << n;
        }
    }
    Sent();
}
