// Events of EVENTS.<node>: choosing the next one, the keyword table, running it.
#include "kit/wait/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/lifecycle/startup.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/timer/timer.h"
#include "pc/video/video.h"
#include "tests/kit/fossil_driver_fake.h"
#include "tests/support/kit_test.h"

namespace {

// Checks how the next event is chosen from the event file, how its keyword becomes a kind with a
// parameter, and what running it does. LoadNextEvent puts the nearest line into
// DoorState().NextEvent; RunEvent acts on that and remembers it in LastEvent, whose time the next
// load passes over. A test therefore starts the door, writes the file, loads and then runs. The
// last fixture repeats this with a fake FOSSIL driver to see what reaches the modem and the
// caller.
constexpr int32_t Never = 2147483647;

class EventsTest : public KitTest {
  protected:
    // A local node started at the given time of 1996-03-07.
    void StartAt(int hour, int minute, int second) {
        // The clock comes first because StartDoor reads it.
        timer::UseFakeClock(1996, 3, 7, hour, minute, second);
        // Written here and not in SetUp, so a test can still change the fixture's records before
        // it calls StartAt.
        tree.WriteConfig();
        tree.WriteDoorInfo();
        SetParams({"1"});
        StartDoor();
    }
    // Moves the clock alone; the door and its state carry on.
    void AtTime(int hour, int minute, int second) {
        timer::UseFakeClock(1996, 3, 7, hour, minute, second);
    }
    std::string NextTime() { return DoorState().NextEvent.Time.str(); }
    int NextKind() { return DoorState().NextEvent.Kind; }
    std::string NextParam() { return DoorState().NextEvent.Param.str(); }
};

TEST(EventClock, SecondsUntilCountsMinuteBoundaries) {
    struct Case {
        const char* from;
        const char* to;
        int32_t seconds;
    };
    // The result is the number of minute boundaries times 60. From 23:59:10 to 00:00:59 one
    // boundary is crossed, giving 60 although 109 seconds pass. From 12:01 to 12:00 it takes 1439
    // minutes, so 86340. A text of the wrong length or with an impossible time gives Never, the
    // largest int32_t, which sorts behind every real distance.
    const Case cases[] = {
        {"23:59:10", "00:00:59", 60},
        {"12:00:00", "12:00:59", 0},
        {"12:01:00", "12:00:59", 86340},
        {"11:00:00", "12:00:59", 3600},
        {"12:00:59", "12:01:00", 60},  // the seconds never count
        {"12:00:0", "12:00:59", Never},
        {"12:00:000", "12:00:59", Never},
        {"12:00:00", "12:00:5", Never},
        {"12:00:00", "12:00:590", Never},
        // Mistyped event times end the walk at once.
        {"12:00:00", "24:00:59", Never},
        {"12:00:00", "12:60:59", Never},
        {"12:00:00", "ab:cd:59", Never},
        {"25:00:00", "12:00:59", Never},
        {"", "12:00:59", Never},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondsUntil(c.from, c.to), c.seconds) << c.from << " -> " << c.to;
}

TEST_F(EventsTest, LaterOfTwoEquallyNearLinesWins) {
    StartAt(11, 0, 0);
    // Both lines are 3600 seconds away; on a tie the later one replaces the earlier.
    tree.WriteEvents({"12:00 BEEP 3", "12:00 LOGOFF"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "12:00");
    EXPECT_EQ(NextKind(), EventLogoff | EventWhenOnline);
}

TEST_F(EventsTest, KeywordTable) {
    struct Case {
        std::string line;
        // The low part is the event, 16 and 32 are flag bits. LOGOFF gives 9 | 32 = 41; a
        // following OFFHOOK, which has no flag of its own, replaces the 9 but keeps the 32, giving
        // 160. RESET after LOGOFF brings its own 16, and the 32 goes.
        int kind;
        // Kept in the case it was typed in, without surrounding blanks, and cut to 30 characters:
        // forty sevens come back as thirty.
        std::string param;
    };
    // NextEvent starts as the start-up event: 00:00, kind 1, no parameter.
    const Case cases[] = {
        {"18:30 RESET", 1 | 16, ""},
        {"18:30 OFFHOOK", 128, ""},
        {"18:30 ONHOOK", 64, ""},
        {"18:30 LOGOFF", 9 | 32, ""},
        {"18:30 RUNDOOR DOOR1", 3 | 32, "DOOR1"},
        {"18:30 RUN BACKUP", 7 | 16, "BACKUP"},
        {"18:30 type news", 6 | 32, "news"},
        {"18:30 CDPLAY 5", 4, "5"},
        {"18:30 CdStop", 5, ""},
        {"18:30 BEEP 3", 8, "3"},
        // Each keyword replaces the kind; the on-line bits gather.
        {"18:30 OFFHOOK LOGOFF", 9 | 32, ""},
        {"18:30 LOGOFF OFFHOOK", 128 | 32, ""},
        {"18:30 RESET LOGOFF", 9 | 32, ""},
        {"18:30 LOGOFF RESET", 1 | 16, ""},
        {"18:30 RUN X OFFHOOK", 128 | 16, "X"},
        {"18:30 BEEP " + std::string(40, '7'), 8, std::string(30, '7')},
        {"18:30   BEEP    2  ", 8, "2"},
        // No keyword: only the time changes.
        {"18:30 SOMETHING ELSE", 1, ""},
    };
    StartAt(12, 0, 0);
    for (const Case& c : cases) {
        // Back to the start-up event for each line. Fields a line does not set keep their old
        // value, so the previous case would otherwise show through.
        DoorState().NextEvent.Time = "00:00";
        DoorState().NextEvent.Kind = 1;
        DoorState().NextEvent.Param = "";
        tree.WriteEvents({c.line});
        LoadNextEvent();
        EXPECT_EQ(NextTime(), "18:30") << c.line;
        EXPECT_EQ(NextKind(), c.kind) << c.line;
        EXPECT_EQ(NextParam(), c.param) << c.line;
    }
}

TEST_F(EventsTest, LineWithTimeAloneChangesNothing) {
    StartAt(12, 0, 0);
    // With nothing after the time not even the time is taken over, unlike a line with an unknown
    // word, which changes the time and keeps the kind.
    tree.WriteEvents({"18:30"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "00:00");
    EXPECT_EQ(NextKind(), 1);
}

TEST_F(EventsTest, CommentsAreSkippedButCounted) {
    StartAt(11, 0, 0);
    // At 11:00 the commented 11:01 would be nearest if it were read. The winner is the third line
    // of the file but the second event; a line number that left out comments would lead to 11:45
    // RESET.
    tree.WriteEvents({";11:30 BEEP 3", "11:45 RESET", "11:30 LOGOFF", "; 11:01 BEEP 1"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "11:30");
    EXPECT_EQ(NextKind(), 9 | 32);
}

TEST_F(EventsTest, NeverTheCurrentMinuteNorTheLastEvent) {
    StartAt(12, 0, 30);
    // The first line is for the current minute and is passed over, though its distance is 0.
    tree.WriteEvents({"12:00 BEEP 1", "12:05 LOGOFF", "13:00 RESET"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "12:05");

    // Set by hand as if 12:05 had run. The clock still says 12:00, so 12:05 remains the nearest
    // line and is left out only because it was the last event.
    DoorState().LastEvent.Time = "12:05";
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "13:00");
    EXPECT_EQ(NextKind(), 1 | 16);
}

TEST_F(EventsTest, TwoLinesForOneMinuteRunTheLaterOnly) {
    StartAt(11, 59, 0);
    tree.WriteEvents({"12:00 BEEP 1", "12:00 TYPE NEWS", "14:00 RESET"});
    LoadNextEvent();
    EXPECT_EQ(NextKind(), 6 | 32);
    AtTime(12, 0, 0);
    // Running the TYPE line stores 12:00 as the last event's time, which shuts out the BEEP line
    // of the same minute too.
    RunEvent();
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "14:00");
}

TEST_F(EventsTest, WrapsPastMidnight) {
    StartAt(23, 50, 0);
    // From 23:50 the distances are 85800 seconds to 23:40, 1200 to 00:10 and 300 to 23:55, so a
    // time already past today counts as tomorrow's.
    tree.WriteEvents({"23:40 RESET", "00:10 BEEP 1", "23:55 LOGOFF"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "23:55");
    tree.WriteEvents({"23:40 RESET", "00:10 BEEP 1"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "00:10");
}

TEST_F(EventsTest, MistypedTimesOnlyWhenNothingElseQualifies) {
    StartAt(12, 0, 0);
    // The bad times are all infinitely far away, so the single valid line wins wherever it stands
    // in the file.
    tree.WriteEvents({"25:00 LOGOFF", "12:5 BEEP 2", "13:00 BEEP 1", "ab:cd RESET", "12:61 RUN X"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "13:00");
    EXPECT_EQ(NextKind(), 8);

    tree.WriteEvents({"25:00 LOGOFF", "ab:cd RESET"});
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "ab:cd");  // the last of equally bad lines; it never comes due
    EXPECT_EQ(NextKind(), 1 | 16);
}

TEST_F(EventsTest, MissingFileKeepsTheEvent) {
    StartAt(12, 0, 0);
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "00:00");
    EXPECT_EQ(NextKind(), 1);
}

TEST_F(EventsTest, FileOfTheBbsNodeNumber) {
    // The command line still says node 1. Both event files exist, so 14:00 shows that the number
    // comes from the door record.
    tree.door.SetByte(fixture::door::Node, 3);
    StartAt(12, 0, 0);
    tree.WriteEvents({"13:00 LOGOFF"}, "1");
    tree.WriteEvents({"14:00 RESET"}, "3");
    LoadNextEvent();
    EXPECT_EQ(NextTime(), "14:00");
}

TEST_F(EventsTest, RunRemembersTheEventAndSetsForcedLogoff) {
    StartAt(11, 0, 0);
    tree.WriteEvents({"12:00 LOGOFF"});
    LoadNextEvent();
    // Runs at 11:00 without complaint: RunEvent does not compare the event's time with the clock,
    // that is up to its caller.
    RunEvent();
    EXPECT_EQ(DoorState().LastEvent.Time.str(), "12:00");
    EXPECT_EQ(DoorState().LastEvent.Kind, 9 | 32);
    // The event only sets this flag; the call itself is ended later by the call watch.
    EXPECT_EQ(DoorState().ForcedLogoff, 1);
    EXPECT_EQ(video::Border(), 4);  // the border stays red
}

TEST_F(EventsTest, BorderByKind) {
    struct Case {
        const char* line;
        int border;
    };
    // The loop never resets the border, so the kinds expected to show 0 come before those that
    // leave it red.
    const Case cases[] = {
        {"12:00 RESET", 0},    {"12:00 RUNDOOR D", 0}, {"12:00 OFFHOOK", 0},
        {"12:00 CDPLAY 1", 4}, {"12:00 CDSTOP", 4},    {"12:00 RUN D", 4},
        {"12:00 BEEP 0", 4},   {"12:00 LOGOFF", 4},    {"12:00 TYPE NONE", 4},
    };
    StartAt(11, 0, 0);
    for (const Case& c : cases) {
        // Every line is for 12:00. Without this the second case would be passed over as the event
        // last run, and the first would run again.
        DoorState().LastEvent.Time = "xx:xx";
        DoorState().ForcedLogoff = 0;
        tree.WriteEvents({c.line});
        LoadNextEvent();
        RunEvent();
        EXPECT_EQ(video::Border(), c.border) << c.line;
    }
}

TEST_F(EventsTest, BeepCountFromTheParameter) {
    struct Case {
        const char* line;
        uint64_t ms;  // 50 ms pause and 100 ms tone per beep, on the fake clock
    };
    // Three beeps take 3 * (50 + 100) = 450 ms. A parameter that is no number or is negative gives
    // no beep at all.
    const Case cases[] = {
        {"12:00 BEEP 3", 450}, {"12:00 BEEP 1", 150}, {"12:00 BEEP 0", 0},
        {"12:00 BEEP x", 0},   {"12:00 BEEP -2", 0},
    };
    StartAt(11, 0, 0);
    for (const Case& c : cases) {
        DoorState().LastEvent.Time = "xx:xx";
        tree.WriteEvents({c.line});
        LoadNextEvent();
        // Measured on the fake clock, so the difference is just the pauses and tones of the event.
        uint64_t before = timer::Milliseconds();
        RunEvent();
        EXPECT_EQ(timer::Milliseconds() - before, c.ms) << c.line;
        EXPECT_EQ(crt::SoundFrequency(), 0u) << c.line;
    }
}

TEST_F(EventsTest, TypeShowsTheFileFromTheLanguageDirectory) {
    StartAt(11, 0, 0);
    tree.WriteTextFile("C:\\VELDAN\\TEXT\\NEWS.ANS", {"Fresh news"});
    tree.WriteEvents({"12:00 TYPE NEWS"});
    LoadNextEvent();
    RunEvent();
    bool shown = false;
    // Looks through all 25 rows, so the test does not depend on where the cursor stood when the
    // file was shown.
    for (int row = 1; row <= 25; ++row)
        shown = shown || ScreenRow(row).find("Fresh news") != std::string::npos;
    EXPECT_TRUE(shown);
    EXPECT_EQ(video::Border(), 4);
}

// Puts the node on a line: a speed, the driver and a port in the configuration, and the fake
// FOSSIL answering INT 14h. The settings are made before StartAt writes them to the tree.
class EventsOnLineTest : public EventsTest {
  protected:
    void SetUp() override {
        EventsTest::SetUp();
        FakeFossil::Install();
        FakeFossil::dropCarrierOnDtr = true;
        tree.config.SetLe32(fixture::config::ComSpeed, 38400);
        tree.config.SetByte(fixture::config::ComDriver, 1);
        tree.config.SetByte(fixture::config::ComPort, 1);
        tree.config.SetText(fixture::config::OffHookCommand, fixture::config::OffHookCommandCap,
                            "ATM0H1");
    }
    void TearDown() override {
        // Takes the fake off the interrupt before the base class cleans up, so it does not answer
        // for later tests.
        bus::SetSoftInt(0x14, nullptr);
        EventsTest::TearDown();
    }
    void RunLine(const std::string& line) {
        DoorState().LastEvent.Time = "xx:xx";
        tree.WriteEvents({line});
        LoadNextEvent();
        // Cleared after loading and right before the run, so the traffic of the start or of an
        // earlier line is not counted.
        FakeFossil::sent.clear();
        FakeFossil::calls.clear();
        RunEvent();
    }
    static bool DtrDropped() {
        // FOSSIL function 06h sets DTR, and AL = 0 lowers it.
        for (const FakeFossil::Call& call : FakeFossil::calls)
            if (call.regs.ah() == 0x06 && call.regs.al() == 0) return true;
        return false;
    }
};

TEST_F(EventsOnLineTest, HookBitsDriveTheModem) {
    StartAt(11, 0, 0);
    RunLine("12:00 OFFHOOK");
    EXPECT_EQ(FakeFossil::sent, "ATM0H1\r");
    EXPECT_FALSE(DtrDropped());

    // The fake loses its carrier when DTR falls, so a test sets it again before each line that
    // needs one.
    FakeFossil::carrier = true;
    RunLine("12:00 ONHOOK");
    // Going on hook sends no command; lowering DTR is what hangs up.
    EXPECT_EQ(FakeFossil::sent, "");
    EXPECT_TRUE(DtrDropped());

    // The later keyword replaces the off-hook kind: nothing goes to the modem.
    FakeFossil::carrier = true;
    RunLine("12:00 OFFHOOK LOGOFF");
    EXPECT_EQ(FakeFossil::sent, "");
    EXPECT_FALSE(DtrDropped());
    EXPECT_EQ(DoorState().ForcedLogoff, 1);
}

TEST_F(EventsOnLineTest, TypeShowsTheFileToTheCaller) {
    tree.WriteTextFile("C:\\VELDAN\\TEXT\\NEWS.PCB", {"@X0ENews of the day", "More news"});
    StartAt(18, 0, 0);
    RunLine("18:30 TYPE NEWS");
    EXPECT_NE(FakeFossil::sent.find("News of the day\r\nMore news"), std::string::npos)
        << FakeFossil::sent;
    // The colour code is carried out on the way to the caller and must not arrive as text.
    EXPECT_EQ(FakeFossil::sent.find("@X0E"), std::string::npos);
    EXPECT_EQ(video::Border(), 4);
}

}  // namespace
