// StartDoor: the start-up failure screens and exit codes, and the state it
// leaves behind for the rest of the kit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/records/string_table.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "tests/support/kit_test.h"

namespace {

namespace cfg = fixture::config;
namespace door = fixture::door;

// Runs StartDoor against a fixture BBS tree and checks what it leaves behind: on failure an exit
// code and a short message screen, on success the records, globals, window and capture file. A
// test changes the fixture's configuration, door record, environment or parameters first, then
// calls StartDoor through EndCode, which yields the exit code, or nullopt when the door came up.
// The kit's state is global, so most tests that start the door repeatedly call ResetKit in
// between, while the files in the tree stay from one start to the next.
const std::string Rule(76, '\xC4');
const std::string Bullet = "\xFE ";
const char* const VeldanMessage = "Set enviromentstring (e.g. SET VELDAN=C:\\VELDAN)";
const char* const NodeMessage = "Nodenumber expected on Commandline [1-225]";

class StartDoorTest : public KitTest {
  protected:
    // Leaves a complete node 1 in the tree, so a failure test has to break just the one thing it
    // is about.
    void SetUp() override {
        KitTest::SetUp();
        tree.WriteConfig("1");
        tree.WriteDoorInfo("1");
    }

    // The three lines of a start-up failure, from the top of the screen.
    void ExpectFailureScreen(const std::string& message) {
        // Searching backwards from position 0 can match at the start of the row alone, so this is
        // a prefix test; the next check demands that more text follows the prefix.
        EXPECT_EQ(ScreenRow(1).rfind("Veldan UART doorkit Version 1.0Beta", 0), 0u) << ScreenRow(1);
        EXPECT_GT(ScreenRow(1).size(), std::string("Veldan UART doorkit Version 1.0Beta").size());
        EXPECT_EQ(ScreenRow(2), Rule);
        EXPECT_EQ(ScreenRow(3), Bullet + message);
        // An empty fourth row shows that the message is the last thing written and that no older
        // text shines through there.
        EXPECT_EQ(ScreenRow(4), "");
    }

    std::string DataFile(const std::string& name) {
        return std::string(fixture::BbsTree::DataDirPath) + "\\" + name;
    }
};

TEST_F(StartDoorTest, MissingOrEmptyVeldan) {
    SetParams({"1"});
    for (bool unset : {true, false}) {
        if (unset)
            UnsetEnv("VELDAN");
        else
            SetEnv("VELDAN", "");
        // Puts text on the screen before the start; on a blank screen the row checks would pass
        // even if StartDoor did not clear it.
        crt::Write("left over from the BBS");
        EXPECT_EQ(EndCode(StartDoor), 1);
        ExpectFailureScreen(VeldanMessage);
        // The environment check comes before kit memory is allocated, so this failure leaves
        // nothing behind to free.
        EXPECT_EQ(KitRoot, nullptr);
    }
}

TEST_F(StartDoorTest, BadNodeNumbers) {
    // 0 and 226 lie just outside the range. 257 would turn into node 1 if it were cut to a byte
    // (257 - 256), and "1x" would pass as 1 if parsing stopped at the first bad character.
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {""}, {"0"}, {"226"}, {"abc"}, {"257"}, {"-1"}, {"1x"},
    };
    for (const auto& params : commandLines) {
        SetParams(params);
        EXPECT_EQ(EndCode(StartDoor), 1) << (params.empty() ? "(none)" : params[0]);
        ExpectFailureScreen(NodeMessage);
    }
}

TEST_F(StartDoorTest, MissingConfigNamesTheFileAsTyped) {
    struct Case {
        std::string veldan, param, message;
    };
    // CONFIG.1 exists in C:\VELDAN throughout. The "01" case still fails because the name is built
    // from the typed text, and the last case fails because the directory comes from the variable.
    // A trailing backslash must not be doubled in the message.
    const Case cases[] = {
        {"C:\\VELDAN", "3", "C:\\VELDAN\\CONFIG.3 does not exist!"},
        {"C:\\VELDAN\\", "3", "C:\\VELDAN\\CONFIG.3 does not exist!"},
        {"C:\\VELDAN", "01", "C:\\VELDAN\\CONFIG.01 does not exist!"},
        {"C:\\ELSEWHERE", "1", "C:\\ELSEWHERE\\CONFIG.1 does not exist!"},
    };
    for (const Case& c : cases) {
        SetEnv("VELDAN", c.veldan);
        SetParams({c.param});
        EXPECT_EQ(EndCode(StartDoor), 1) << c.veldan << " " << c.param;
        ExpectFailureScreen(c.message);
    }
}

TEST_F(StartDoorTest, TrailingBackslashInVeldanStillFindsConfig) {
    SetEnv("VELDAN", "C:\\VELDAN\\");
    // The board name is a marker: it proves that this file was read, not merely that the start
    // succeeded.
    tree.config.SetText(cfg::BoardName, cfg::BoardNameCap, "Slash Board");
    tree.WriteConfig("1");
    SetParams({"1"});
    EXPECT_EQ(EndCode(StartDoor), std::nullopt);
    EXPECT_EQ(BbsConfig.BoardName.str(), "Slash Board");
}

// The existence test takes the parameter as typed, the records its number.
TEST_F(StartDoorTest, LeadingZeroNodeReadsThePlainNumber) {
    tree.config.SetText(cfg::BoardName, cfg::BoardNameCap, "Config one");
    tree.WriteConfig("1");
    // This file is far too short for a configuration record, and a short one ends the program with
    // 100. A start that succeeds can therefore only have used it for the existence test.
    tree.WriteFile(std::string(fixture::BbsTree::Veldan) + "\\CONFIG.01", "exists");
    SetParams({"01"});
    EXPECT_EQ(EndCode(StartDoor), std::nullopt);
    EXPECT_EQ(NodeNumber, 1);
    EXPECT_EQ(BbsConfig.BoardName.str(), "Config one");
}

TEST_F(StartDoorTest, HighestNode) {
    tree.config.SetText(cfg::BoardName, cfg::BoardNameCap, "Node 225");
    tree.WriteConfig("225");
    tree.WriteDoorInfo("225");
    // The upper limit itself must pass, where 226 is refused. In a signed byte 225 would become
    // -31, so the number has to be held unsigned or wider.
    SetParams({"225"});
    EXPECT_EQ(EndCode(StartDoor), std::nullopt);
    EXPECT_EQ(NodeNumber, 225);
    EXPECT_EQ(BbsConfig.BoardName.str(), "Node 225");
}

TEST_F(StartDoorTest, QuickParameter) {
    // The full string file is there in every case, so empty texts can only mean that loading was
    // skipped.
    tree.WriteStrings(std::vector<std::string>(200, "loaded"));
    struct Case {
        std::string second;
        bool quick;
    };
    const Case cases[] = {
        {"quick", true}, {"QUICK", true}, {"QuIcK", true}, {"QUICKLY", false}, {"", false}};
    for (const Case& c : cases) {
        ResetKit();
        timer::UseFakeClock(1996, 3, 7, 12, 0, 0);
        SetParams({"1", c.second});
        ASSERT_EQ(EndCode(StartDoor), std::nullopt) << c.second;
        EXPECT_EQ(QuickStart, c.quick) << c.second;
        for (int n : {1, 72, 200})
            EXPECT_EQ(GetString(int16_t(n)).str(), c.quick ? "" : "loaded") << c.second << n;
    }
}

TEST_F(StartDoorTest, StartValues) {
    // The BBS reports a remote call here, so the LocalMode seen at the end must have been set by
    // StartDoor. The 2700 seconds must reappear as TimeAllowed.
    tree.door.SetLe32(door::TimeLeft, 2700).SetByte(door::LocalMode, 0);
    timer::UseFakeClock(1996, 3, 7, 9, 5, 30);
    StartTestDoor();
    ASSERT_NE(KitRoot, nullptr);
    for (Str255* block : KitRoot->StringBlocks)
        EXPECT_NE(block, nullptr);
    const DoorStateRecord& s = DoorState();
    EXPECT_EQ(s.PagingOn, 0);
    EXPECT_EQ(s.PageLines, 1);
    EXPECT_EQ(s.ScreenLines, 25);
    EXPECT_EQ(s.TimeWarned, 0);
    EXPECT_EQ(s.TimeAllowed, 2700);
    // This start-up event falls due at midnight; until a real event is loaded it is what the call
    // watch waits for.
    EXPECT_EQ(s.NextEvent.Time.str(), "00:00");
    EXPECT_EQ(s.NextEvent.Kind, 1);
    EXPECT_EQ(s.NextEvent.Param.str(), "");
    // No clock text can equal this, so no event is mistaken for one that has already run.
    EXPECT_EQ(s.LastEvent.Time.str(), "xx:xx");
    EXPECT_EQ(s.LastEvent.Kind, 0);
    EXPECT_EQ(s.StatusPage, 1);
    EXPECT_EQ(s.KeySource, 0);
    // Stays 0 although the clock stands at minute 5: the start does not take this value from the
    // clock.
    EXPECT_EQ(s.LastMinute, 0);
    EXPECT_EQ(s.ForcedLogoff, 0);
    EXPECT_EQ(s.StopRequest, 0);
    EXPECT_EQ(s.CarrierWatch, 1);
    EXPECT_EQ(s.TimeWatch, 1);
    EXPECT_EQ(s.LastKeyTime.str(), "09:05:30");
    EXPECT_EQ(s.ScreenBlanked, 0);
    EXPECT_EQ(s.FileShowOff, 0);
    EXPECT_EQ(s.SysopKeyCycle, 0);
    EXPECT_TRUE(DoorInfo.LocalMode);  // ComSpeed 0 makes the call local
    EXPECT_EQ(dos::FileMode(), 2);    // no capture: record files stay in compatibility mode
}

TEST_F(StartDoorTest, LocalModeFromTheBbsStaysOnALineNode) {
    // A line speed is needed here: with speed 0 StartDoor forces LocalMode on, and the 0 from the
    // BBS could not survive.
    tree.config.SetLe32(cfg::ComSpeed, 19200).SetByte(cfg::ComDriver, 0);
    tree.WriteConfig("1");
    for (uint8_t local : {0, 1}) {
        ResetKit();
        tree.door.SetByte(door::LocalMode, local);
        tree.WriteDoorInfo("1");
        SetParams({"1"});
        ASSERT_EQ(EndCode(StartDoor), std::nullopt);
        EXPECT_EQ(DoorInfo.LocalMode, local);
    }
}

TEST_F(StartDoorTest, ScreenLinesAndWindow) {
    struct Case {
        bool lines25;
        bool font8x8;  // a 50-row local screen
        int screenLines, windowBottom;
    };
    // Fifty lines need both the setting and a screen with 50 rows; otherwise 25 are used. The
    // window ends two rows above the last line: 25 gives 23 and 50 gives 48.
    const Case cases[] = {
        {true, false, 25, 23},
        {false, false, 25, 23},  // 50 lines asked for, only 25 rows there
        {false, true, 50, 48},
        {true, true, 25, 23},
    };
    for (const Case& c : cases) {
        ResetKit();
        // The mode has to be set before StartDoor, which fits its line count to the rows it finds.
        crt::TextMode(3, c.font8x8);
        tree.config.SetByte(cfg::Lines25, c.lines25).SetByte(cfg::Lines50, !c.lines25);
        tree.WriteConfig("1");
        SetParams({"1"});
        ASSERT_EQ(EndCode(StartDoor), std::nullopt);
        SCOPED_TRACE(std::to_string(c.lines25) + " " + std::to_string(c.font8x8));
        EXPECT_EQ(DoorState().ScreenLines, c.screenLines);
        EXPECT_EQ(crt::WindowTop(), 3);
        EXPECT_EQ(crt::WindowBottom(), c.windowBottom);
        // The loaded record is corrected along with the state: in the second case the file asks
        // for 50 lines, yet Lines25 ends up on and Lines50 off.
        EXPECT_EQ(bool(BbsConfig.Lines25), c.screenLines == 25);
        EXPECT_EQ(bool(BbsConfig.Lines50), c.screenLines == 50);
    }
}

// The cursor stays on the same screen position when the window moves below
// the status line; above the window it stays at the window's corner.
TEST_F(StartDoorTest, CursorKeepsItsScreenPosition) {
    struct Case {
        int x, y;
        int savedX, savedY, windowX, windowY;
    };
    // The window starts at row 3, so screen row 10 becomes window row 10 - 2 = 8, and row 23
    // becomes 21, the window's last. Rows 2 and 25 lie outside it and give 1,1. The saved pair
    // stays in screen coordinates.
    const Case cases[] = {
        {5, 10, 5, 10, 5, 8},
        {80, 23, 80, 23, 80, 21},
        {7, 2, 7, 2, 1, 1},
        {1, 25, 1, 25, 1, 1},  // below the window
    };
    for (const Case& c : cases) {
        ResetKit();
        crt::GotoXY(c.x, c.y);
        SetParams({"1"});
        ASSERT_EQ(EndCode(StartDoor), std::nullopt);
        EXPECT_EQ(SavedCursorX, c.savedX);
        EXPECT_EQ(SavedCursorY, c.savedY);
        EXPECT_EQ(crt::WhereX(), c.windowX) << c.x << "," << c.y;
        EXPECT_EQ(crt::WhereY(), c.windowY) << c.x << "," << c.y;
    }
}

TEST_F(StartDoorTest, CaptureFileIsCreatedThenAppended) {
    tree.door.SetByte(door::CaptureOn, 1).SetByte(door::Node, 9);
    tree.WriteDoorInfo("1");
    SetParams({"1"});
    ASSERT_EQ(EndCode(StartDoor), std::nullopt);
    // Capture raises the file mode from the 2 seen in StartValues to 66, and it stays so after the
    // start.
    EXPECT_EQ(dos::FileMode(), 66);
    ASSERT_TRUE(tree.Exists(DataFile("VELCAP.9")));  // DoorInfo.Node, not the command line
    dos::CheckIo(dos::WriteLine(CaptureFile, "first call"));
    ResetKit();

    SetParams({"1"});
    // This start must open the existing file for appending; creating it anew would lose the first
    // line.
    ASSERT_EQ(EndCode(StartDoor), std::nullopt);
    dos::CheckIo(dos::WriteLine(CaptureFile, "second call"));
    ResetKit();
    EXPECT_EQ(tree.ReadFile(DataFile("VELCAP.9")), "first call\r\nsecond call\r\n");
}

TEST_F(StartDoorTest, CaptureThatCannotBeCreatedEndsWithTheDosError) {
    // The directory does not exist, so creating the file fails with DOS error 3, path not found,
    // and that number becomes the exit code.
    tree.config.SetText(cfg::DataDir, cfg::DataDirCap, "C:\\NO\\SUCH\\DIR");
    tree.WriteConfig("1");
    tree.door.SetByte(door::CaptureOn, 1);
    tree.WriteDoorInfo("1");
    SetParams({"1"});
    EXPECT_EQ(EndCode(StartDoor), 3);
}

TEST_F(StartDoorTest, FatalErrorsOfTheLoadingSteps) {
    SetParams({"1"});
    // The file is there but cut short, so the existence test passes and reading the record fails.
    tree.WriteFile(std::string(fixture::BbsTree::Veldan) + "\\CONFIG.1",
                   tree.config.Data().substr(0, 9999));
    EXPECT_EQ(EndCode(StartDoor), 100);

    ResetKit();
    SetParams({"1"});
    // Makes the configuration whole again; the cut one would also end with 100 and hide whether
    // the string file was the cause.
    tree.WriteConfig("1");
    tree.WriteStrings(std::vector<std::string>(120, "short"));
    EXPECT_EQ(EndCode(StartDoor), 100);

    ResetKit();
    SetParams({"1"});
    // The short string file is still in the tree, so 203 instead of 100 shows that memory is
    // allocated before the strings are read.
    dos::SetHeapSize(1000);
    EXPECT_EQ(EndCode(StartDoor), 203);
}

TEST_F(StartDoorTest, NoDoorInfoFileLeavesItZero) {
    // Unlike a missing configuration, a missing door file is not fatal: the record stays zero, and
    // so does the time taken from it.
    tree.Remove(std::string(fixture::BbsTree::NodeDir) + "\\VELDOOR.1");
    SetParams({"1"});
    ASSERT_EQ(EndCode(StartDoor), std::nullopt);
    EXPECT_EQ(DoorInfo.UserName.str(), "");
    EXPECT_EQ(DoorState().TimeAllowed, 0);
}

}  // namespace
