// The key wait: the caller's and the sysop's keys merged, the caller's cursor
// sequences and bells swallowed, the sysop's extended keys taken as commands.
#include "kit/wait/key_wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/output/output.h"
#include "tests/kit/output_fixture.h"

using KeyWaitTest = DisplayTest;

namespace {

// An extended key arrives as two bytes, a zero and then the scan code. The count-and-character
// constructor is needed because a string built from the literal "\0" would be empty.
std::string Extended(uint8_t scanCode) {
    return std::string(1, '\0') + static_cast<char>(scanCode);
}

}  // namespace

TEST_F(KeyWaitTest, CallerEscapeSequencesYieldOneZero) {
    // ESC [ A is swallowed whole and gives a single 0. An ESC without the bracket takes the next
    // character with it, so 'x' never arrives but 'y' does.
    CallerTypes(Ansi("[A") + "z" + Ansi("x") + "y");
    EXPECT_EQ(WaitKey(), 0);
    EXPECT_EQ(WaitKey(), 'z');
    EXPECT_EQ(WaitKey(), 0);  // ESC and the lost 'x'
    EXPECT_EQ(WaitKey(), 'y');
    // KeySource tells whose key came last: 2 for the caller, and 1 for the sysop as in the next
    // test.
    EXPECT_EQ(DoorState().KeySource, 2);
}

TEST_F(KeyWaitTest, BellsAndTheLocalEscapeYieldZero) {
    CallerTypes("\a");
    EXPECT_EQ(WaitKey(), 0);
    // The literal is split because "\x1ba" would be read as one hex escape that takes in the 'a'.
    crt::PushKeys(
        "\a\x1b"
        "a");
    EXPECT_EQ(WaitKey(), 0);
    EXPECT_EQ(WaitKey(), 0);
    EXPECT_EQ(WaitKey(), 'a');
    EXPECT_EQ(DoorState().KeySource, 1);
}

TEST_F(KeyWaitTest, CallerFirstAndOnlyWithCarrier) {
    CallerTypes("c");
    crt::PushKeys("l");
    EXPECT_EQ(WaitKey(), 'c');
    EXPECT_EQ(WaitKey(), 'l');
    CallerTypes("c");
    crt::PushKeys("l");
    // Without carrier the caller's key is neither returned nor read: it is still in the fake's
    // buffer after the wait.
    ScriptedFossil::carrier = false;
    EXPECT_EQ(WaitKey(), 'l');
    EXPECT_EQ(ScriptedFossil::keys.size(), 1u);
}

TEST_F(KeyWaitTest, EveryWaitStartsAPage) {
    DoorState().PageLines = 17;
    CallerTypes("a");
    WaitKey();
    EXPECT_EQ(DoorState().PageLines, 1);
}

// Each sysop key is followed by 'k': keys that wait let WaitKey return the
// 'k'; the others return 0 and leave it waiting.
TEST_F(KeyWaitTest, SysopKeysWaitOrReturnZero) {
    struct Case {
        uint8_t scan;
        bool waits;
    };
    const std::vector<Case> cases = {
        {68, true},  {30, true},  {23, true},  {46, true},  {65, true},  {33, true},
        {34, true},  {120, true}, {129, true}, {73, false}, {81, false}, {72, false},
        {80, false}, {75, false}, {77, false}, {84, false}, {94, false},
    };
    for (const Case& c : cases) {
        crt::PushKeys(Extended(c.scan) + "k");
        uint8_t key = WaitKey();
        EXPECT_EQ(key, c.waits ? 'k' : 0) << int(c.scan);
        // A key that returns 0 leaves its 'k' in the keyboard buffer. It is read here so that it
        // can't answer the next case's wait.
        if (!c.waits) {
            EXPECT_EQ(crt::ReadKey(), 'k') << int(c.scan);
        }
        EXPECT_FALSE(crt::KeyPressed());
    }
}

TEST_F(KeyWaitTest, SysopToggles) {
    // One WaitKey works through all six keys before it returns the 'k'. Code 30 comes once and
    // flips Emulation; 46 and 65 flip FlagC there and back; 33 comes twice and does the same to
    // FlagF; 34 comes once and leaves FileShowOff set.
    crt::PushKeys(Extended(30) + Extended(46) + Extended(65) + Extended(33) + Extended(34) +
                  Extended(33) + "k");
    EXPECT_EQ(WaitKey(), 'k');
    EXPECT_EQ(DoorInfo.Emulation, "ASC");
    EXPECT_EQ(DoorInfo.FlagC, 0);  // Alt-C and F7 both toggle it
    EXPECT_EQ(DoorInfo.FlagF, 0);
    EXPECT_EQ(DoorState().FileShowOff, 1);
    crt::PushKeys(Extended(30) + "k");
    WaitKey();
    EXPECT_EQ(DoorInfo.Emulation, "ANS");
}

TEST_F(KeyWaitTest, StatusPages) {
    crt::PushKeys(Extended(120) + "k");
    WaitKey();
    EXPECT_EQ(DoorState().StatusPage, 1);
    crt::PushKeys(Extended(129) + "k");
    WaitKey();
    EXPECT_EQ(DoorState().StatusPage, 10);
    std::vector<int> pages;
    for (int i = 0; i < 8; ++i) {
        crt::PushKeys(Extended(23) + "k");
        WaitKey();
        pages.push_back(DoorState().StatusPage);
    }
    // Starting from page 10, the key steps to 17 and on to 22, then wraps to 1. From page 1 it
    // goes to 18, not to 2 or 17.
    EXPECT_EQ(pages, (std::vector<int>{17, 18, 19, 20, 21, 22, 1, 18}));
}

TEST_F(KeyWaitTest, PageUpAndDownChangeTheTimeAllowed) {
    DoorInfo.LogonTime = "12:00:00";
    DoorState().TimeAllowed = 3600;
    // A press moves the allowance by 300 seconds: 3600 becomes 3900, and two presses down make it
    // 3300.
    crt::PushKeys(Extended(73));
    EXPECT_EQ(WaitKey(), 0);
    EXPECT_EQ(DoorState().TimeAllowed, 3900);
    EXPECT_EQ(DoorInfo.TimeLeft, 3900);
    crt::PushKeys(Extended(81) + Extended(81));
    WaitKey();
    WaitKey();
    EXPECT_EQ(DoorState().TimeAllowed, 3300);
    // The allowance stops at the largest 32-bit signed value instead of wrapping to a negative
    // one. From the maximum it stays put; 2147483400 + 300 would pass it by 53 and is cut to it.
    DoorState().TimeAllowed = 2147483647;
    crt::PushKeys(Extended(73));
    WaitKey();
    EXPECT_EQ(DoorState().TimeAllowed, 2147483647);
    DoorState().TimeAllowed = 2147483400;
    crt::PushKeys(Extended(73));
    WaitKey();
    EXPECT_EQ(DoorState().TimeAllowed, 2147483647);
}

TEST_F(KeyWaitTest, F10TwiceKeepsTheCursorsPlaceOnTheScreen) {
    DoorInfo.StatusLineOn = 1;
    // The cursor is placed relative to the window, so row 5 in a window that starts at row 3 is
    // screen row 7. With the status line off the window starts at row 1 and WhereY gives 7; with
    // it back on, the same place is row 5 again.
    crt::Window(1, 3, 80, 25);
    crt::GotoXY(7, 5);
    crt::PushKeys(Extended(68) + "k");
    WaitKey();
    EXPECT_EQ(DoorInfo.StatusLineOn, 0);
    // The wait itself sets PageLines to 1, so a 0 here comes from the F10 handling.
    EXPECT_EQ(DoorState().PageLines, 0);
    EXPECT_EQ(crt::WindowTop(), 1);
    EXPECT_EQ(crt::WhereY(), 7);
    crt::PushKeys(Extended(68) + "k");
    WaitKey();
    EXPECT_EQ(DoorInfo.StatusLineOn, 1);
    EXPECT_EQ(crt::WindowTop(), 3);
    EXPECT_EQ(crt::WhereX(), 7);
    EXPECT_EQ(crt::WhereY(), 5);
}

TEST_F(KeyWaitTest, MacrosArePrinted) {
    BbsConfig.SysopMacros[0] = "@X0AHello";
    BbsConfig.SysopMacros[19] = "Bye";
    // Codes 84 and 103 are 19 apart, like the macro indexes 0 and 19 they print. Each macro ends
    // its wait with 0, so two waits are needed.
    crt::PushKeys(Extended(84) + Extended(103));
    EXPECT_EQ(WaitKey(), 0);
    EXPECT_EQ(WaitKey(), 0);
    // The macro's colour code goes out as an ANSI sequence. The second macro sends none, as the
    // colour hasn't changed.
    EXPECT_EQ(Sent(), Ansi("[1;32;40m") + "HelloBye");
}

TEST_F(KeyWaitTest, CaptureKeyOpensAndClosesTheFile) {
    BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
    std::string file = std::string(fixture::BbsTree::DataDirPath) + "\\VELCAP.1";
    crt::PushKeys(Extended(16) + "k");
    WaitKey();
    EXPECT_EQ(DoorInfo.CaptureOn, 1);
    EXPECT_EQ(dos::FileMode(), 66);
    PrintLine("seen");
    crt::PushKeys(Extended(16) + "k");
    WaitKey();
    EXPECT_EQ(DoorInfo.CaptureOn, 0);
    // The file is compared only after the second press has closed it.
    EXPECT_EQ(tree.ReadFile(file), "seen\r\n");
    crt::PushKeys(Extended(16) + "k");
    WaitKey();
    PrintLine("again");
    crt::PushKeys(Extended(16) + "k");
    WaitKey();
    // Opening the capture again adds to the existing file: the first line must still be there.
    EXPECT_EQ(tree.ReadFile(file), "seen\r\nagain\r\n");
}
