// The output pipeline: what the local screen, the capture file and the caller
// each receive, and the line count behind paging.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kit/display/output.h"
#include "tests/kit/output_fixture.h"

using OutputTest = DisplayTest;

namespace {

const std::string PagePromptSent = Ansi("[1;33;40m") + "More (Y/n/ns)? ";

}  // namespace

TEST_F(OutputTest, EmptyTexts) {
    PrintText("");
    EXPECT_EQ(Sent(), "");
    PrintLine("");
    EXPECT_EQ(Sent(), "\r\n");
    EXPECT_EQ(DoorState().PageLines, 2);
}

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
    EXPECT_EQ(Attr(50, 1), 0x1F);
    EXPECT_EQ(crt::WhereY(), 2);
    EXPECT_EQ(Captured(), std::string(50, 'a') + "\r\n");
}

TEST_F(OutputTest, CaptureGetsThePlainTextCutAt79) {
    StartCapture();
    std::string text = "@X1FHello @X0A" + std::string(90, 'b');
    PrintLine(text);
    PrintText("@X07x");
    EXPECT_EQ(Sent(), Ansi("[1;37;44m") + "Hello " + Ansi("[1;32;40m") + std::string(90, 'b') +
                          "\r\n" + Ansi("[0;37;40m") + "x");
    EXPECT_EQ(Captured(), "Hello " + std::string(73, 'b') + "\r\nx");
}

TEST_F(OutputTest, LocalModeSendsNothing) {
    StartCapture();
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
    EXPECT_EQ(DoorState().PageLines, (1 + 300) % 256);
    EXPECT_TRUE(crt::KeyPressed());
}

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
    EXPECT_EQ(Sent().find("More"), std::string::npos);
    PrintLine("x");
    EXPECT_NE(Sent().find(PagePromptSent), std::string::npos);
    EXPECT_FALSE(crt::KeyPressed());
}

TEST_F(OutputTest, PageLengthZeroPromptsAfterEveryLine) {
    DoorState().PagingOn = 1;
    DoorInfo.UserLines = 0;
    crt::PushKeys("\r\r");
    PrintLine("a");
    EXPECT_EQ(Sent(),
              "a\r\n" + PagePromptSent + Ansi("[78D") + std::string(78, ' ') + Ansi("[78D"));
    PrintLine("b");
    EXPECT_FALSE(crt::KeyPressed());
}

TEST_F(OutputTest, CursorHelpers) {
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
    for (const Case& c :
         {Case{"@X1EHello", "Hello", 0x1E}, Case{"@X9EHi", "Hi", 0x1E}, Case{"@X1eHi", "Hi", 0x13},
          Case{"@XZZHi", "Hi", 0x73}, Case{"@X1Email@home", "mail@home", 0x1E}}) {
        crt::TextMode(3);
        LocalColourText(c.text);
        EXPECT_EQ(ScreenRow(1), c.shown) << c.text;
        EXPECT_EQ(Attr(1, 1), c.attr) << c.text;
    }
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
    std::mt19937 random(1993);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<std::string, bool>> prints;
        for (int n = 1 + int(random() % 4); n > 0; --n) {
            std::string text;
            for (int k = int(random() % 10); k > 0; --k)
                text += pieces[random() % pieces.size()];
            text.resize(std::min<size_t>(text.size(), 253));
            prints.emplace_back(text, random() % 2 == 0);
        }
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
