// The sysop keys that work on the status line and the local screen: the
// pages, the local file view, the screen size, capture, macros, hang-up and exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/output/capture.h"
#include "kit/output/output.h"
#include "kit/screen/console_helpers.h"
#include "kit/wait/key_wait.h"
#include "kit/wait/status_line.h"
#include "tests/kit/output_fixture.h"

namespace {

// Presses the sysop's extended keys through WaitKey and checks the door state, the local screen
// and what the caller was sent. SetUp keeps the status line on rows 1 and 2 and the door's window
// from row 3 down, so window row 5 is screen row 7. Press queues a plain 'k' behind the key: 'k'
// coming back means the wait went on after the key, another value means the key itself ended the
// wait. Keys that end the door run inside EndCode instead, as WaitKey does not return from them.
std::string Extended(uint8_t scanCode) {
    return std::string(1, '\0') + static_cast<char>(scanCode);
}

class SysopKeysTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        DoorInfo.UserName = "Test Caller";
        DoorInfo.UserLocation = "Testville";
        DoorInfo.StatusLineOn = 1;
        DoorState().StatusPage = 1;
        crt::Window(1, 3, 80, 25);
    }
    // The sysop presses the key; a waiting key gives 'k' back.
    uint8_t Press(uint8_t scanCode) {
        crt::PushKeys(Extended(scanCode) + "k");
        uint8_t key = WaitKey();
        // The wait ended on the sysop's key, so the 'k' is still queued. It is read off here, or
        // the next Press would get it too early.
        if (key != 'k') crt::ReadKey();
        return key;
    }
};

// Page 17 comes up only on the first round. Seven presses lead from page 1 through 17 to 22 and
// back to 1; the next round goes from 1 straight to 18 and takes six.
TEST_F(SysopKeysTest, AltIStepsThroughTheExtraPages) {
    std::vector<int> pages;
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(Press(23), 'k');
        pages.push_back(DoorState().StatusPage);
    }
    EXPECT_EQ(pages, (std::vector<int>{17, 18, 19, 20, 21, 22, 1, 18, 19, 20, 21, 22, 1}));
}

TEST_F(SysopKeysTest, AltDigitsPickThePageAndRedraw) {
    // The scan codes run from 120 for Alt-1 to 129 for Alt-0, so the page is the code less 119:
    // 122 gives 3 and 129 gives 10. The test never draws, so the new text in row 2 comes from the
    // key.
    Press(122);  // Alt-3
    EXPECT_EQ(DoorState().StatusPage, 3);
    EXPECT_EQ(KitTest::ScreenRow(2).substr(40, 12), " Next event:");
    Press(129);  // Alt-0
    EXPECT_EQ(DoorState().StatusPage, 10);
    EXPECT_EQ(KitTest::ScreenRow(2).substr(0, 10), " Password:");
    Press(120);
    EXPECT_EQ(DoorState().StatusPage, 1);
    EXPECT_EQ(KitTest::ScreenRow(2).substr(0, 19), " Location:Testville");
}

TEST_F(SysopKeysTest, AltVShowsTheSysopsFileToTheCaller) {
    SetString(73, "@X0AOne moment, please.");
    SetString(74, "@X0BHere it is:");
    tree.WriteTextFile("C:\\VELDAN\\TEXT\\INFO.ANS", {"Local info"});
    crt::GotoXY(1, 5);
    crt::Write("Kept line");
    std::string before = KitTest::ScreenRow(7);
    // The name is typed without its extension and still finds INFO.ANS.
    crt::PushKeys(Extended(47) + "C:\\VELDAN\\TEXT\\INFO\r" + "x");
    EXPECT_EQ(WaitKey(), 0);
    std::string sent = Sent();
    size_t first = sent.find("One moment, please.");
    size_t second = sent.find("Here it is:");
    size_t file = sent.find("Local info");
    size_t more = sent.find("More?");
    ASSERT_NE(first, std::string::npos) << sent;
    EXPECT_LT(first, second);
    EXPECT_LT(second, file);
    EXPECT_LT(file, more);
    EXPECT_EQ(sent.find("Enter local filename"), std::string::npos);
    // The search minds case, so it can only match the typed name and not the "Local info" of the
    // file. Prompt and name stay on the local screen.
    EXPECT_EQ(sent.find("INFO"), std::string::npos);
    EXPECT_EQ(ScreenSaveBuffer, nullptr);
    EXPECT_EQ(DoorState().PagingOn, 1);
}

TEST_F(SysopKeysTest, AltVPromptLeavesTheScreenAsItWas) {
    SetString(73, "Wait");
    // Clearing also puts the cursor at the window's top left, so the text lands on screen row 3.
    crt::ClrScr();
    crt::Write("Screen before");
    // The name is typed and the screen checked before the file is shown.
    crt::PushKeys(Extended(47) + "NOSUCH\r" + "x");
    WaitKey();
    EXPECT_NE(KitTest::ScreenRow(3).find("Screen before"), std::string::npos);
    bool promptLeft = false;
    for (int row = 1; row <= 25; ++row)
        promptLeft =
            promptLeft || KitTest::ScreenRow(row).find("Enter local filename") != std::string::npos;
    EXPECT_FALSE(promptLeft);
}

TEST_F(SysopKeysTest, AltMSwitchesTo50RowsAndBack) {
    crt::ClrScr();
    crt::GotoXY(1, 10);
    crt::Write("Row twelve");
    crt::GotoXY(15, 10);
    EXPECT_EQ(Press(50), 'k');
    EXPECT_EQ(BbsConfig.Lines25, 0);
    EXPECT_EQ(BbsConfig.Lines50, 1);
    EXPECT_EQ(DoorState().ScreenLines, 50);
    EXPECT_EQ(crt::ScreenRows(), 50);
    // Only the bottom of the window moves. The top stays at 3, below the status line, and text and
    // cursor keep their places.
    EXPECT_EQ(crt::WindowTop(), 3);
    EXPECT_EQ(crt::WindowBottom(), 50);
    EXPECT_EQ(KitTest::ScreenRow(12), "Row twelve");
    EXPECT_EQ(KitTest::ScreenRow(1).substr(0, 17), " User:Test Caller");
    EXPECT_EQ(crt::WhereX(), 15);
    EXPECT_EQ(crt::WhereY(), 10);
    EXPECT_EQ(ScreenSaveBuffer, nullptr);

    EXPECT_EQ(Press(50), 'k');
    EXPECT_EQ(BbsConfig.Lines25, 1);
    EXPECT_EQ(BbsConfig.Lines50, 0);
    EXPECT_EQ(crt::ScreenRows(), 25);
    EXPECT_EQ(crt::WindowBottom(), 25);
    EXPECT_EQ(KitTest::ScreenRow(12), "Row twelve");
    EXPECT_EQ(crt::WhereY(), 10);
}

// Window row 40 does not exist at 25 rows, so 25 is taken off: 40 - 25 = 15. The column stays.
TEST_F(SysopKeysTest, AltMBackTo25RowsMovesALowCursorUpAScreen) {
    Press(50);
    crt::GotoXY(4, 40);
    Press(50);
    EXPECT_EQ(crt::WhereX(), 4);
    EXPECT_EQ(crt::WhereY(), 15);
}

TEST_F(SysopKeysTest, AltQCreatesTheCaptureFileAndClosesIt) {
    BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
    EXPECT_FALSE(tree.Exists("C:\\VELDAN\\DATA\\VELCAP.1"));
    EXPECT_EQ(Press(16), 'k');
    // The file is there as soon as capture goes on, before any text is printed.
    EXPECT_TRUE(tree.Exists("C:\\VELDAN\\DATA\\VELCAP.1"));
    EXPECT_EQ(KitTest::ScreenRow(1).substr(71, 9), "[AscQf-]");
    PrintLine("Into the capture");
    EXPECT_EQ(Press(16), 'k');
    EXPECT_EQ(DoorInfo.CaptureOn, 0);
    EXPECT_EQ(KitTest::ScreenRow(1).substr(71, 9), "[Ascqf-]");
    // The whole file is compared, so the status line redrawn by the key must not reach the
    // capture.
    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\DATA\\VELCAP.1"), "Into the capture\r\n");
}

TEST_F(SysopKeysTest, MacrosGoToTheCallerExpanded) {
    BbsConfig.SysopMacros[0] = "@X0FFirst macro";
    BbsConfig.SysopMacros[19] = "Last macro";
    // Macros are numbered from scan code 84 up: 84 is entry 0 and 103 is entry 19, the last one
    // set here.
    EXPECT_EQ(Press(84), 0);   // Shift-F1
    EXPECT_EQ(Press(103), 0);  // Ctrl-F10
    std::string sent = Sent();
    EXPECT_NE(sent.find("First macro"), std::string::npos);
    EXPECT_EQ(sent.find("@X0F"), std::string::npos);
    EXPECT_NE(sent.find("Last macro"), std::string::npos);
}

TEST_F(SysopKeysTest, AltHHangsUp) {
    BbsConfig.HangupText = "NO CARRIER";
    crt::PushKeys(Extended(35));
    EXPECT_EQ(EndCode([] { WaitKey(); }), 0);
    EXPECT_NE(Sent().find("NO CARRIER\r\r"), std::string::npos);
    EXPECT_NE(KitTest::ScreenRow(4).find("Sysop hangup."), std::string::npos);
}

TEST_F(SysopKeysTest, AltXLeavesTheCallerOnLine) {
    // The text is set although it must not be sent; with no text set, its absence from the output
    // would prove nothing.
    BbsConfig.HangupText = "NO CARRIER";
    crt::PushKeys(Extended(45));
    EXPECT_EQ(EndCode([] { WaitKey(); }), 100);
    EXPECT_EQ(Sent().find("NO CARRIER"), std::string::npos);
    EXPECT_NE(KitTest::ScreenRow(4).find("Sysop exit."), std::string::npos);
}

}  // namespace
