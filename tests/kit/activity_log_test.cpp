// The activity log LOG<node>.TXT: its two line forms, appending, and silence
// during a local call or when the file cannot be written.
#include "kit/records/activity_log.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/records/records.h"
#include "pc/timer/timer.h"
#include "tests/support/kit_test.h"

namespace {

// A dated line is 75 characters long: 29 dashes, the 17 of a stamp such as 03-07-96 09:00:00, and
// 29 dashes again.
const std::string Dashes(29, '-');
constexpr const char* LogPath = "C:\\VELDAN\\DATA\\LOG3.TXT";

class ActivityLogTest : public KitTest {
  protected:
    // The node number becomes part of the file name, so the 3 here and LOG3.TXT in LogPath must
    // change together. LocalMode has to be 0, because a local call logs nothing.
    void SetUp() override {
        KitTest::SetUp();
        BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
        DoorInfo.Node = 3;
        DoorInfo.LocalMode = 0;
    }
};

TEST_F(ActivityLogTest, LinesAtTheClockAreAppended) {
    ASSERT_FALSE(tree.Exists(LogPath));
    timer::UseFakeClock(1996, 3, 7, 14, 5, 9);
    LogLine("Sysop started linechat.");
    EXPECT_EQ(tree.ReadFile(LogPath), "14:05:09  Sysop started linechat.\r\n");

    timer::UseFakeClock(1996, 3, 7, 9, 0, 0);
    // An empty text selects the dashed form, the one that carries the date. The year keeps two
    // digits, so 2001 is written as 01.
    LogLine("");
    timer::UseFakeClock(2001, 12, 31, 23, 59, 58);
    LogLine("");
    EXPECT_EQ(tree.ReadFile(LogPath), "14:05:09  Sysop started linechat.\r\n" + Dashes +
                                          "03-07-96 09:00:00" + Dashes + "\r\n" + Dashes +
                                          "12-31-01 23:59:58" + Dashes + "\r\n");
}

TEST_F(ActivityLogTest, AppendsToTheBbsOwnLines) {
    tree.WriteFile(LogPath, "08:00:00  Caller logged on\r\n");
    timer::UseFakeClock(1996, 3, 7, 8, 1, 2);
    LogLine("Sysop ended splitchat.");
    EXPECT_EQ(tree.ReadFile(LogPath),
              "08:00:00  Caller logged on\r\n08:01:02  Sysop ended splitchat.\r\n");
}

TEST_F(ActivityLogTest, NothingDuringALocalCall) {
    DoorInfo.LocalMode = 1;
    LogLine("Sysop started linechat.");
    LogLine("");
    EXPECT_FALSE(tree.Exists(LogPath));

    // With the file already there, a local call must neither append to it nor recreate it empty.
    tree.WriteFile(LogPath, "kept\r\n");
    LogLine("Sysop ended linechat.");
    EXPECT_EQ(tree.ReadFile(LogPath), "kept\r\n");
}

TEST_F(ActivityLogTest, ALogThatCannotBeWrittenLosesOnlyItsLine) {
    BbsConfig.DataDir = "C:\\VELDAN\\NO\\SUCH\\DIR";
    // EndCode gives nullopt when the call returns without ending the program, so a log that cannot
    // be opened must not stop the door.
    std::optional<int> code = EndCode([] { LogLine("Sysop started linechat."); });
    EXPECT_EQ(code, std::nullopt);

    // The next line, to a directory that is there, is written as usual.
    BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
    LogLine("Sysop ended linechat.");
    // This test sets no clock of its own, so 12:00:00 has to come from the fixture's set-up.
    EXPECT_EQ(tree.ReadFile(LogPath), "12:00:00  Sysop ended linechat.\r\n");
}

}  // namespace
