// The local ANSI screen: each script is fed whole, and again one byte at a
// time, and must leave the same screen.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit/output/output.h"
#include "kit/screen/local_ansi.h"
#include "tests/kit/output_fixture.h"

namespace {

// Column and row count from 1. Glyph 0 with attribute 0 means the cell was never written, because
// FreshScreen zeroes video memory; an erased cell holds a space in grey instead.
struct Cell {
    int x, y;
    char glyph;
    uint8_t attr;
};

// One script with the cursor and the cells it must leave; cells not listed go unchecked. userLines
// stands last with a default, so a case names it only when the caller's screen length matters, as
// for a move to row 25.
struct AnsiCase {
    const char* name;
    std::string script;
    int x, y;  // the cursor afterwards
    std::vector<Cell> cells;
    int userLines = 24;
};

const uint8_t Grey = 0x07;

// Ansi puts the escape character before its text. Attributes are background times 16 plus
// foreground, with 0x80 for blinking: bold yellow (14) on blue (1) is 0x1E. A refused sequence is
// drawn as text, so its length shows in the cursor: ESC, "[", 48 digits and ";" are 51 characters
// and end at column 52. In ThreeDigitsShownThenDefault the six characters of the sequence move the
// cursor from column 1 to 7, and then the default of one row up takes it from row 3 to 2.
std::vector<AnsiCase> Cases() {
    const std::string e = "\x1b";
    return {
        {"BoldYellowOnBlue", Ansi("[1;33;44m") + "X", 2, 1, {{1, 1, 'X', 0x1E}}},
        {"ReverseIsBlackOnGrey", Ansi("[7m") + "X", 2, 1, {{1, 1, 'X', 0x70}}},
        {"BlinkingRed", Ansi("[5;31m") + "X", 2, 1, {{1, 1, 'X', 0x84}}},
        {"BothResetsGiveGrey",
         Ansi("[1;31m") + "A" + Ansi("[m") + "B" + Ansi("[1;5;7;44m") + Ansi("[0m") + "C",
         4,
         1,
         {{1, 1, 'A', 0x0C}, {2, 1, 'B', Grey}, {3, 1, 'C', Grey}}},
        // 39 is no colour but counts as a change, so reverse is merged again.
        {"ReverseMergedAgainBy39",
         Ansi("[7m") + "A" + Ansi("[39m") + "B" + Ansi("[49m") + "C",
         4,
         1,
         {{1, 1, 'A', 0x70}, {2, 1, 'B', Grey}, {3, 1, 'C', Grey}}},
        {"PositionRowThenColumn", Ansi("[10;5H"), 5, 10, {}},
        {"PositionBelowCallerScreenDropped", Ansi("[3;3H") + Ansi("[30;5H"), 3, 3, {}},
        {"PositionBeyondColumn80Dropped", Ansi("[3;3H") + Ansi("[5;81H"), 3, 3, {}},
        {"PositionEmptyParameters", Ansi("[3;3H") + Ansi("[;5H"), 5, 1, {}},
        {"PositionColumnMissing", Ansi("[5;H"), 1, 5, {}},
        {"PositionDroppedWithoutUserLines", Ansi("[2;2H"), 1, 1, {}, 0},
        {"UpStopsAtRow1", Ansi("[3;4H") + Ansi("[5A"), 4, 1, {}},
        {"UpZeroMovesNothing", Ansi("[3;4H") + Ansi("[0A"), 4, 3, {}},
        {"DownStopsAtLastRow", Ansi("[3;4H") + Ansi("[99B"), 4, 25, {}},
        {"RightStopsAtColumn80", Ansi("[3;4H") + Ansi("[99C"), 80, 3, {}},
        {"LeftStopsAtColumn1", Ansi("[3;4H") + Ansi("[9D"), 1, 3, {}},
        {"LeftWithoutParameterIsOne", Ansi("[3;4H") + Ansi("[D"), 3, 3, {}},
        {"ThreeDigitsShownThenDefault",
         Ansi("[3;1H") + Ansi("[123A"),
         7,
         2,
         {{1, 3, 27, Grey}, {2, 3, '[', Grey}, {5, 3, '3', Grey}, {6, 3, 'A', Grey}}},
        {"EraseDisplayWithoutParameterDoesNothing", "ab" + Ansi("[J"), 3, 1, {{1, 1, 'a', Grey}}},
        {"EraseDisplay2Clears",
         "ab" + Ansi("[2J") + "c",
         2,
         1,
         {{1, 1, 'c', Grey}, {2, 1, ' ', Grey}}},
        {"FormFeedClears", "ab\fc", 2, 1, {{1, 1, 'c', Grey}, {2, 1, ' ', Grey}}},
        {"EraseDisplayFromCursorRow",
         "a\r\nb\r\nc" + Ansi("[2;5H") + Ansi("[0J"),
         5,
         2,
         {{1, 1, 'a', Grey}, {1, 2, ' ', Grey}, {1, 3, ' ', Grey}}},
        {"EraseDisplayToCursorRow",
         "a\r\nb\r\nc" + Ansi("[2;5H") + Ansi("[1J"),
         5,
         2,
         {{1, 1, ' ', Grey}, {1, 2, ' ', Grey}, {1, 3, 'c', Grey}}},
        {"EraseLineInBlack",
         Ansi("[44m") + "abc" + Ansi("[1;2H") + Ansi("[K"),
         2,
         1,
         {{1, 1, 'a', 0x17}, {2, 1, ' ', Grey}, {80, 1, ' ', Grey}}},
        {"EscThenLetterShown", Ansi("X"), 3, 1, {{1, 1, 27, Grey}, {2, 1, 'X', Grey}}},
        {"EscInsideSequenceCancelsIt",
         Ansi("\x1b[2J"),
         6,
         1,
         {{1, 1, 27, Grey},
          {2, 1, 27, Grey},
          {3, 1, '[', Grey},
          {4, 1, '2', Grey},
          {5, 1, 'J', Grey}}},
        {"SecondBracketShown",
         Ansi("[["),
         4,
         1,
         {{1, 1, 27, Grey}, {2, 1, '[', Grey}, {3, 1, '[', Grey}}},
        {"UnknownFinalShown",
         Ansi("[5x"),
         5,
         1,
         {{1, 1, 27, Grey}, {3, 1, '5', Grey}, {4, 1, 'x', Grey}}},
        {"SaveAndRestoreOnce",
         Ansi("[5;10H") + Ansi("[s") + Ansi("[1;1H") + "xy" + Ansi("[u") + "z" + Ansi("[1;1H") +
             Ansi("[u"),
         1,
         1,
         {{10, 5, 'z', Grey}}},
        {"FortyEightDigitsStillPending", Ansi("[") + std::string(48, '1'), 1, 1, {{1, 1, 0, 0}}},
        {"FortyNinthDigitShowsTheSequence",
         Ansi("[") + std::string(48, '1') + ";",
         52,
         1,
         {{1, 1, 27, Grey}, {2, 1, '[', Grey}, {50, 1, '1', Grey}, {51, 1, ';', Grey}}},
        {"TabFromColumn1", "\t", 8, 1, {}},
        {"TabFromStop8", Ansi("[1;8H") + "\t", 16, 1, {}},
        {"TabFromColumn71", Ansi("[1;71H") + "\t", 72, 1, {}},
        {"TabFromColumn72EndsLine", Ansi("[1;72H") + "\t", 1, 2, {}},
        {"TabFromColumn75EndsLine", Ansi("[1;75H") + "\t", 1, 2, {}},
        {"BackspaceBlanksLeft", "abc\b", 3, 1, {{2, 1, 'b', Grey}, {3, 1, ' ', Grey}}},
        {"BackspaceAtRowStartGoesUp",
         Ansi("[4;80H") + "Z\b",
         80,
         4,
         {{80, 4, ' ', Grey}, {1, 5, 0, 0}}},
        {"BackspaceAtHomeDoesNothing", "\b", 1, 1, {{1, 1, 0, 0}}},
        {"BellIsSilentAndInvisible", "a\ab", 3, 1, {{1, 1, 'a', Grey}, {2, 1, 'b', Grey}}},
        {"VerticalTabGoesHome", Ansi("[5;5H") + "\v", 1, 1, {}},
        {"LineFeedScrollsInBlack",
         Ansi("[44m") + Ansi("[25;1H") + "X\r\n",
         1,
         25,
         {{1, 24, 'X', 0x17}, {1, 25, ' ', Grey}},
         25},
    };
}

// WithParamInterface adds GetParam to the existing fixture, so the table's cases share the set-up
// and the Glyph and Attr helpers with the plain DisplayTest tests.
class AnsiScreen : public DisplayTest, public testing::WithParamInterface<AnsiCase> {};

// Everything two runs are compared by. The pending text is included because a half-received
// sequence leaves no trace in video memory, yet changes what the next character does.
struct Screen {
    std::vector<uint8_t> video;
    int x, y;
    std::string pending;
    bool operator==(const Screen&) const = default;
};

// Copies the 4000 bytes of 25 rows, each 80 cells of a character and an attribute byte. It must be
// a copy, since the next run overwrites the same video memory.
Screen Snapshot() {
    const uint8_t* v = crt::VideoMemory();
    return {std::vector<uint8_t>(v, v + 25 * 160), crt::WhereX(), crt::WhereY(), AnsiPending.str()};
}

// Puts interpreter, colours and screen into one known state, so that two runs differ only in how
// they are fed. The zeroing must follow TextMode: it is what lets a case tell an untouched cell
// (0, 0) from a blanked one (space, 0x07).
void FreshScreen(int userLines) {
    ResetLocalAnsi();
    crt::TextColor(7);
    crt::TextBackground(0);
    crt::TextMode(3);
    std::memset(crt::VideoMemory(), 0, 25 * 160);
    DoorInfo.UserLines = static_cast<uint8_t>(userLines);
}

}  // namespace

TEST_P(AnsiScreen, WholeAndByteByByteAgree) {
    const AnsiCase& c = GetParam();
    FreshScreen(c.userLines);
    for (char ch : c.script)
        LocalAnsiChar(ch);
    Screen single = Snapshot();

    FreshScreen(c.userLines);
    LocalText(c.script);
    Screen whole = Snapshot();
    // A mismatch here does not end the test, so the cursor and cells below are still checked. They
    // are read from the whole run, which is the one left on the screen.
    EXPECT_TRUE(single == whole) << "fed whole, the screen differs";

    EXPECT_EQ(whole.x, c.x);
    EXPECT_EQ(whole.y, c.y);
    for (const Cell& cell : c.cells) {
        EXPECT_EQ(Glyph(cell.x, cell.y), static_cast<uint8_t>(cell.glyph))
            << "glyph at " << cell.x << "," << cell.y;
        EXPECT_EQ(Attr(cell.x, cell.y), cell.attr) << "attribute at " << cell.x << "," << cell.y;
    }
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Scripts, AnsiScreen, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<AnsiCase>& info) {
                             return info.param.name;
                         });

// The first text ends in a lone ESC, which must be held back while "ab" is already drawn. The
// second text completes it to a clear, so "c" lands in column 1 and the old "b" in column 2 is
// blank.
TEST_F(DisplayTest, AnsiSequenceSpansTwoTexts) {
    LocalText("ab\x1b");
    EXPECT_EQ(Glyph(1, 1), 'a');
    LocalText("[2Jc");
    EXPECT_EQ(Glyph(1, 1), 'c');
    EXPECT_EQ(Glyph(2, 1), ' ');
}

// The window starts at row 3, leaving two rows above it. A clear must stay within the window and
// go to its top left corner: "y" then stands on screen row 3, where a reset window would put it on
// row 1.
TEST_F(DisplayTest, AnsiClearKeepsStatusRows) {
    DoorInfo.StatusLineOn = 1;
    crt::Window(1, 3, 80, 25);
    LocalText("x" + Ansi("[2J") + "y");
    EXPECT_EQ(crt::WindowTop(), 3);
    EXPECT_EQ(crt::WindowBottom(), 25);
    EXPECT_EQ(Glyph(1, 3), 'y');
}

// Random mixes of plain text, controls and sequence pieces, to hold the bulk
// path of whole texts to the character-by-character rules.
TEST_F(DisplayTest, AnsiRandomScriptsAgreeWholeAndByteByByte) {
    // The ESC is a piece of its own, so "[2J" is plain text unless chance puts ESC before it, and
    // sequences also arise from single parts or break off midway. The run of 90 "=" is longer than
    // a row and forces a wrap.
    const std::vector<std::string> pieces = {
        "a",           "Hello", "\x1b",
        "[",           ";",     "1",
        "12",          "123",   "m",
        "H",           "J",     "K",
        "s",           "u",     "A",
        "B",           "C",     "D",
        "f",           "\r",    "\n",
        "\t",          "\b",    "\a",
        "\v",          "\f",    "x",
        "[0;1;33;44m", "[2J",   "[10;10H",
        "[s",          "[u",    "\xB0\xB1\xB2",
        "[5;7m",       "[K",    std::string(90, '='),
        "[99B",
    };
    // The seed is fixed and mt19937 gives the same numbers everywhere, so the round named in a
    // failure can be run again. Adding or reordering pieces changes every script.
    std::mt19937 random(1996);
    for (int round = 0; round < 300; ++round) {
        std::string script;
        int n = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i)
            script += pieces[random() % pieces.size()];
        // The cut may fall inside a sequence; both ways must then hold the same unfinished text,
        // which Snapshot compares.
        script.resize(std::min<size_t>(script.size(), 255));  // one text
        FreshScreen(24);
        for (char ch : script)
            LocalAnsiChar(ch);
        Screen single = Snapshot();
        FreshScreen(24);
        LocalText(script);
        ASSERT_TRUE(single == Snapshot()) << "script of round " << round;
    }
}

// Parameters of one or two digits, one ";" between two, are read in one pass;
// with a ";" after the last they take the parameter-by-parameter way, which
// reads them the same. Both must leave the same colours.
TEST_F(DisplayTest, AnsiColourParametersReadInOnePassAsOneByOne) {
    const std::vector<std::string> params = {"0",  "00", "1",  "01", "5",  "7",  "2",  "8",
                                             "30", "31", "34", "37", "39", "40", "42", "47",
                                             "49", "9",  "99", "3",  "4",  "05", "07"};
    std::mt19937 random(1984);
    for (int round = 0; round < 300; ++round) {
        std::string list;
        // One to six parameters joined by ";", such as "1;05;31". The longest list is 17
        // characters, or 18 with the extra ";" below, well under the 48 at which a sequence is
        // still held.
        for (int n = 1 + int(random() % 6); n > 0; --n)
            list += (list.empty() ? "" : ";") + params[random() % params.size()];
        // Three states to start from: bold on blue already used for a character, reverse switched
        // on with nothing drawn since, and plain grey.
        std::string before = round % 3 == 0   ? Ansi("[1;44m") + "a"
                             : round % 3 == 1 ? Ansi("[7m")
                                              : "";
        auto run = [&](const std::string& sequence) {
            FreshScreen(24);
            // "xy" shows the colours the list left, and the red "z" shows how a later change
            // builds on them.
            LocalText(before + sequence + "xy" + Ansi("[31m") + "z");
            Screen screen = Snapshot();
            // The switches are compared too, because different states can draw the same characters
            // now and part only at a later sequence.
            return std::make_pair(screen, std::vector<int>{AnsiFore, AnsiBack, AnsiBold, AnsiBlink,
                                                           AnsiReverse, AnsiChanged});
        };
        // For the list "1;31" these are ESC[1;31m and ESC[1;31;m. The empty parameter after the
        // last ";" must not act as a reset, or the second would lose its bold red.
        auto onePass = run(Ansi("[" + list + "m"));
        auto oneByOne = run(Ansi("[" + list + ";m"));
        ASSERT_TRUE(onePass.first == oneByOne.first) << list;
        ASSERT_EQ(onePass.second, oneByOne.second) << list;
    }
}

// A colour sequence met again from the same state takes its remembered
// outcome. Mixes of colour sequences (some too long to be remembered, some
// near the text's end) and text, fed whole again and again so that earlier
// rounds' outcomes are met from other states, must leave what the
// character-by-character rules leave, switches and pending merge included.
TEST_F(DisplayTest, AnsiRememberedColoursAgreeWithCarryingThemOut) {
    const std::vector<std::string> pieces = {
        Ansi("[0;37;40m"),
        Ansi("[1;37;40m"),
        Ansi("[0;33;44m"),
        Ansi("[1m"),
        Ansi("[5m"),
        Ansi("[7m"),
        Ansi("[0m"),
        Ansi("[31m"),
        Ansi("[44m"),
        Ansi("[39m"),
        Ansi("[49m"),
        Ansi("[1;5;7;31;44m"),
        Ansi("[0;1;5;7;30;47m"),
        Ansi("[0;1;5;7;30;47;1m"),
        Ansi("[m"),
        Ansi("[7;7m"),
        "x",
        "Hello",
        "\r\n",
        "DnLoad",
        std::string(20, '-'),
    };
    std::mt19937 random(2026);
    for (int round = 0; round < 400; ++round) {
        std::string script;
        // At most twelve pieces of at most 20 characters make 240, so a script always fits in one
        // text of 255 and needs no cut.
        for (int n = 1 + int(random() % 12); n > 0; --n)
            script += pieces[random() % pieces.size()];
        auto run = [&](bool whole) {
            FreshScreen(24);
            // Rounds differ in their starting state: bold and blinking already drawn with, reverse
            // not yet drawn with, or plain for the other two of every four. This lead-in is fed as
            // a text in both ways, so only the script itself is fed differently.
            if (round % 4 == 1) LocalText(Ansi("[1;5m") + "a");
            if (round % 4 == 2) LocalText(Ansi("[7m"));
            if (whole) {
                LocalText(script);
            } else {
                for (char ch : script)
                    LocalAnsiChar(ch);
            }
            // TextAttr is the attribute the console would write with next; it can differ even
            // where the screen and the switches agree.
            return std::make_pair(
                Snapshot(), std::vector<int>{AnsiFore, AnsiBack, AnsiBold, AnsiBlink, AnsiReverse,
                                             AnsiChanged, crt::TextAttr()});
        };
        // The character-by-character run is the reference. The script is then fed whole twice from
        // the same start, so the second time its sequences have just been met in the same states.
        auto single = run(false);
        ASSERT_TRUE(run(true) == single) << "round " << round;
        ASSERT_TRUE(run(true) == single) << "round " << round << ", again";
    }
}

// A character takes the colours as crt::TextColor with the foreground, then
// crt::TextBackground with the background, would set them: for every value
// the two can hold, from any attribute before.
TEST_F(DisplayTest, AnsiCharacterAttributeIsTextColorThenTextBackground) {
    for (int fore = 0; fore < 256; ++fore) {
        // Steps of 3 still reach all eight background colours, since the low three bits run 0, 3,
        // 6, 1, 4, 7, 2, 5.
        for (int back = 0; back < 256; back += 3) {
            FreshScreen(24);
            // The attribute beforehand varies with both values and is set again before the
            // character is drawn, so both ways start from the same one and any bit wrongly kept
            // from it would show.
            crt::SetTextAttr(static_cast<uint8_t>(fore ^ back));
            crt::TextColor(static_cast<uint8_t>(fore));
            crt::TextBackground(static_cast<uint8_t>(back & 7));
            const uint8_t expected = crt::TextAttr();
            crt::SetTextAttr(static_cast<uint8_t>(fore ^ back));
            // The colours are stored directly, as sequences could not produce all these values.
            // AnsiBack gets the full number while the expected side masks it, so a background of 9
            // must draw as 1.
            AnsiFore = static_cast<uint16_t>(fore);
            AnsiBack = static_cast<uint16_t>(back);
            LocalAnsiChar('x');
            ASSERT_EQ(Attr(1, 1), expected) << "foreground " << fore << ", background " << back;
        }
    }
}

// A line's end ("\r" then the console's line end) has a short way while no
// sequence is pending; it must leave what the interpreter and crt::WriteLn
// leave, from every state: colours still to merge, a sequence pending, the
// last row (a scroll), the last column, and for other texts.
TEST_F(DisplayTest, AnsiLineEndAgreesWithInterpreterAndWriteLn) {
    // The short way must not be taken blindly after "\x1b" or ESC[1, where the "\r" meets a
    // pending sequence. The case on row 25 makes the line end scroll with a blue background set,
    // and the one at column 80 ends a line in the last column.
    const std::vector<std::string> before = {
        "",
        "abc",
        Ansi("[1;33;44m"),
        Ansi("[1;33;44m") + "x",
        Ansi("[7m"),
        Ansi("[5;7m"),
        Ansi("[44m") + Ansi("[25;1H") + "X",
        Ansi("[44m") + Ansi("[10;80H"),
        "\x1b",
        Ansi("[1"),
        Ansi("[0;37;40m") + "text" + Ansi("[1;37;40m"),
    };
    // Only the bare "\r" is the plain line end; the others hold LocalLine to the same result when
    // text, nothing, a line feed or a colour change comes instead.
    const std::vector<std::string> ends = {"\r", "ab\r", "", "\n", Ansi("[31m") + "\r"};
    for (const std::string& script : before) {
        for (const std::string& end : ends) {
            auto run = [&](bool shortWay) {
                // A caller's screen of 25 rows is needed here, or the move to row 25 in the
                // scripts would be dropped and nothing would scroll.
                FreshScreen(25);
                LocalText(script);
                if (shortWay) {
                    LocalLine(end);
                } else {
                    // The long way spells out what LocalLine stands for: each character through
                    // the interpreter, then the console's own line end.
                    for (char ch : end)
                        LocalAnsiChar(ch);
                    crt::WriteLn();
                }
                return std::make_pair(Snapshot(),
                                      std::vector<int>{AnsiFore, AnsiBack, AnsiBold, AnsiBlink,
                                                       AnsiReverse, AnsiChanged, crt::TextAttr()});
            };
            auto longWay = run(false);
            // PrintToString writes control characters as escapes, so a failing script can be read
            // in the message instead of acting on the terminal.
            ASSERT_TRUE(run(true) == longWay) << "after " << testing::PrintToString(script) << ", "
                                              << testing::PrintToString(end);
        }
    }
}
