// Paging: the more prompt, the page prompt's answers and the erasing of a
// prompt.
#include "kit/dialogue/paging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/output/output.h"
#include "tests/kit/output_fixture.h"

using PagingTest = DisplayTest;

namespace {

// Going back 78 columns stops at the left edge, so the erasing need not know how long the prompt
// and its echo were. From column 1 the 78 blanks end at column 79, short of the wrap on 80
// columns.
const std::string Erase78 = Ansi("[78D") + std::string(78, ' ') + Ansi("[78D");

}  // namespace

TEST_F(PagingTest, EraseBack) {
    StartCapture();
    EraseBack(5);
    std::string expected = Ansi("[5D") + "     " + Ansi("[5D");
    EXPECT_EQ(Sent(), expected);
    // The capture receives the cursor sequences too, byte for byte as the caller does.
    EXPECT_EQ(Captured(), expected);
}

TEST_F(PagingTest, PagePromptAnswers) {
    struct Case {
        const char* typed;
        uint8_t pagingOn;
        uint8_t stopRequest;
    };
    const std::vector<Case> cases = {
        {"ns\r", 0, 0}, {"Ns\r", 0, 0}, {"NS\r", 0, 0}, {"n\r", 1, 1},   {"N\r", 1, 1},
        {"Y\r", 1, 0},  {"x\r", 1, 0},  {"\r", 1, 0},   {"nsx\r", 0, 0},
    };
    for (const Case& c : cases) {
        // Set again for each case, since "ns" leaves paging off and "n" leaves a stop request
        // behind.
        DoorState().PagingOn = 1;
        DoorState().StopRequest = 0;
        CallerTypes(c.typed);
        PagePrompt();
        EXPECT_EQ(DoorState().PagingOn, c.pagingOn) << c.typed;
        EXPECT_EQ(DoorState().StopRequest, c.stopRequest) << c.typed;
        // The echo is the answer without its Enter, at most two characters: "nsx" shows and counts
        // as "ns", and Enter alone shows nothing.
        std::string echo = std::string(c.typed).substr(0, std::min<size_t>(2, strlen(c.typed) - 1));
        EXPECT_EQ(Sent(), Ansi("[1;33;40m") + "More (Y/n/ns)? " + echo + Erase78) << c.typed;
    }
}

TEST_F(PagingTest, MorePromptTakesAnyKeyAndLeavesABlankLine) {
    // One key without Enter is enough, and it is not echoed.
    crt::PushKeys("q");
    MorePrompt();
    EXPECT_EQ(Sent(), Ansi("[1;37;40m") + "More? " + Erase78);
    EXPECT_FALSE(crt::KeyPressed());
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(crt::WhereX(), 1);
}

// The prompt comes from the live pass only, and before the text's first
// character; the byte itself reaches no sink.
TEST_F(PagingTest, CtrlAShowsTheMorePromptOnceBeforeTheText) {
    StartCapture();
    CallerTypes("k");
    PrintText("Hello\x01World");
    std::string prompt = Ansi("[1;37;40m") + "More? " + Erase78;
    EXPECT_EQ(Sent(), prompt + "HelloWorld");
    // The capture keeps the prompt and its erasing but not the colour; on the screen below, only
    // the text remains.
    EXPECT_EQ(Captured(), "More? " + Erase78 + "HelloWorld");
    EXPECT_EQ(ScreenRow(1), "HelloWorld");
}
