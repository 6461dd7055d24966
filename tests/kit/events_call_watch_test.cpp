// The call watch on the fake clock: idle time-out, time left, the scheduled
// event at its minute, the screen blanker and the incoming-call alarm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/lifecycle/startup.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "kit/wait/events.h"
#include "kit/wait/key_wait.h"
#include "kit/wait/status_line.h"
#include "pc/bios/bios.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/timer/timer.h"
#include "pc/video/video.h"
#include "tests/support/fossil_fake.h"
#include "tests/support/kit_test.h"

namespace {

namespace config = fixture::config;
namespace door = fixture::door;

// A modem on the scripted FOSSIL port that hangs up when DTR falls; the
// caller's keys arrive once the fake clock has reached their time, and a
// ring is a CR waiting without carrier.
struct WatchLine : ScriptedFossil {
    static void Install() {
        ScriptedFossil::Install();
        dropCarrierOnDtr = true;
    }
};

// Every INT 10h call, passed on to the video BIOS.
std::vector<bus::Registers> videoCalls;
// The registers are copied before the call is passed on, because the BIOS works on the same block
// and may change it.
void RecordVideo(bus::Registers& r) {
    videoCalls.push_back(r);
    bios::VideoInterrupt(r);
}

// Runs a door on a fake clock with a scripted modem and checks what the call watch does as time
// passes. SetUp fills the records in memory, and StartAt writes them to the tree and starts the
// door. Settings in tree.config and tree.door therefore have to be made before StartAt, while
// DoorInfo and DoorState are changed after it.
class CallWatchTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        WatchLine::Install();
        tree.config.SetLe32(config::ComSpeed, 38400);
        tree.config.SetByte(config::ComDriver, 1);
        tree.config.SetByte(config::ComPort, 1);
        tree.config.SetText(config::HangupText, config::HangupTextCap, "Bye");
        tree.door.SetByte(door::StatusLineOn, 1);
        std::vector<std::string> strings(200);
        // Index 199 is text 200, since GetString counts from 1. The time warning test looks for
        // this text in what was sent.
        strings[199] = "@X0CYour time is nearly up!";
        tree.WriteStrings(strings);
    }
    // The clock step and the INT 14h handler are set outside the fixture object, so they are put
    // back here and do not reach into the next test.
    void TearDown() override {
        timer::SetFakeClockStep(0);
        bus::SetSoftInt(0x14, nullptr);
        KitTest::TearDown();
    }
    // Starts the door at the given time with the caller logged on then.
    void StartAt(int hour, int minute, int second) {
        // The clock has to be set before the logon time is written, because ClockText reads it.
        // The caller then has used no time when the door starts.
        timer::UseFakeClock(1996, 3, 7, hour, minute, second);
        tree.door.SetText(door::LogonTime, door::LogonTimeCap, ClockText().str());
        tree.WriteConfig();
        tree.WriteDoorInfo();
        SetParams({"1"});
        StartDoor();
    }
    // Moves the clock without restarting the door. The date stays the same, so At(0, 0, 0) after a
    // start at 23:59 goes back to the beginning of that day; the midnight tests depend on the hour
    // and minute alone.
    void At(int hour, int minute, int second) {
        timer::UseFakeClock(1996, 3, 7, hour, minute, second);
    }
    void CallerKeyAfter(uint64_t ms, char c) { WatchLine::CallerTypes(std::string(1, c), ms); }
    // The row of a message depends on what was shown before it, so the whole screen is searched.
    static bool OnScreen(const std::string& text) {
        for (int row = 1; row <= crt::ScreenRows(); ++row)
            if (ScreenRow(row).find(text) != std::string::npos) return true;
        return false;
    }
};

// The time-out counts changes of the minute and not elapsed time. From 12:10:59 the fifth change
// is 12:15:00, after little more than four minutes. From 13:59:00 it is 14:04, across the hour.
// The wait that starts at 13:00:10 needs one change more and ends at 13:06.
TEST_F(CallWatchTest, IdleCallerIsDroppedAtTheFifthMinuteBoundary) {
    struct Case {
        int hour, minute, second;
        const char* end;  // the minute at which the call ends
    };
    // A wait that begins in minute 0 counts one boundary less at its start.
    const Case cases[] = {{12, 10, 59, "12:15"}, {13, 0, 10, "13:06"}, {13, 59, 0, "14:04"}};
    for (const Case& c : cases) {
        // Each case gets a reset kit and a newly installed port. Text sent in the case before
        // would otherwise satisfy the search for the hang-up text.
        ResetKit();
        WatchLine::Install();
        StartAt(c.hour, c.minute, c.second);
        // With a step set, the fake clock runs on while WaitKey waits; standing still, it would
        // not reach the time-out.
        timer::SetFakeClockStep(20);
        EXPECT_EQ(EndCode([] { WaitKey(); }), 0);
        timer::SetFakeClockStep(0);
        EXPECT_EQ(ShortClockText().str(), c.end) << c.end;
        // Position 6 is the tens digit of the seconds, so the call ended less than ten seconds
        // into the minute.
        EXPECT_EQ(ClockText().str().substr(6, 1), "0") << c.end;  // just after the boundary
        EXPECT_TRUE(OnScreen("\xFE User timeout"));
        EXPECT_NE(WatchLine::sent.find("Bye\r\r"), std::string::npos);
    }
}

TEST_F(CallWatchTest, LostCarrierEndsTheCallUnlessLocalOrUnwatched) {
    struct Case {
        bool localMode, watch, ends;
    };
    // The columns are local mode, carrier watch and whether the call ends. Losing the carrier
    // matters just when the call is remote and the watch is on; changing either one keeps the
    // session running.
    const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        ResetKit();
        WatchLine::Install();
        StartAt(12, 10, 0);
        DoorInfo.LocalMode = c.localMode;
        DoorState().CarrierWatch = c.watch;
        WatchLine::carrier = false;
        if (c.ends) {
            EXPECT_EQ(EndCode([] { CheckSession(); }), 0);
            EXPECT_EQ(DoorInfo.CarrierLost, 1);
            EXPECT_TRUE(OnScreen("\xFE Lost carrier"));
            std::string node = tree.ReadFile("C:\\VELDAN\\NODE\\NODE.1");
            // The size is asserted, not merely expected, so that a short file stops the test
            // before byte 71 is read.
            ASSERT_EQ(node.size(), 106u);
            EXPECT_EQ(node[71], 0);
        } else {
            EXPECT_FALSE(CheckSession());
            EXPECT_EQ(DoorInfo.CarrierLost, 0) << c.localMode << c.watch;
        }
    }
}

TEST_F(CallWatchTest, EveryKeyStartsTheIdleCountAfresh) {
    StartAt(12, 10, 59);
    timer::SetFakeClockStep(20);
    CallerKeyAfter(200'000, 'x');  // at about 12:14:19
    EXPECT_EQ(WaitKey(), 'x');
    EXPECT_EQ(ShortClockText().str(), "12:14");
    // The count starts again with the key at 12:14, so the fifth change of the minute is 12:19.
    // Without the fresh start this second wait would end at 12:15.
    EXPECT_EQ(EndCode([] { WaitKey(); }), 0);
    timer::SetFakeClockStep(0);
    EXPECT_EQ(ShortClockText().str(), "12:19");
}

TEST_F(CallWatchTest, TimeWarningOnceThenNoTime) {
    tree.door.SetLe32(door::TimeLeft, 240);
    tree.WriteFile("C:\\VELDAN\\TEXT\\NOTIME.ANS", "@X0FTime is up.\r\nGoodbye\r\n");
    // The caller has 240 seconds from 12:00:30. Used time goes by changes of the minute, so at
    // 12:01:00 a full minute is already gone and 180 are left, although just 30 seconds have
    // passed. The time is used up at 12:04:00.
    StartAt(12, 0, 30);
    CheckTimeLeft();
    At(12, 1, 0);
    CheckTimeLeft();
    EXPECT_EQ(DoorInfo.TimeLeft, 180);
    EXPECT_EQ(WatchLine::sent.find("nearly up"), std::string::npos);

    At(12, 2, 0);
    CheckTimeLeft();
    EXPECT_EQ(DoorInfo.TimeLeft, 120);
    At(12, 3, 59);
    CheckTimeLeft();
    // This has to be a copy and not a reference: its size marks how much had been sent before the
    // last check, and the comparison after the end of the call starts from there.
    std::string sent = WatchLine::sent;
    // An empty line, the text, a line end and one blank; only once.
    size_t warning = sent.find("Your time is nearly up!\r\n ");
    ASSERT_NE(warning, std::string::npos) << sent;
    EXPECT_EQ(sent.substr(0, 2), "\r\n");
    // The warning is 23 characters long, so a search from 24 on passes over the first one and
    // would find a repeat.
    EXPECT_EQ(sent.find("nearly up", warning + 24), std::string::npos);
    EXPECT_EQ(DoorState().TimeWarned, 1);

    At(12, 4, 0);
    EXPECT_EQ(EndCode([] { CheckTimeLeft(); }), 0);
    // NOTIME goes out raw, its codes unexpanded, before the hang-up text.
    EXPECT_EQ(WatchLine::sent.substr(sent.size()), "@X0FTime is up.\r\nGoodbye\r\nBye\r\r");
    EXPECT_TRUE(OnScreen("\xFE Usertime expired"));
}

TEST_F(CallWatchTest, WithoutTheTimeWatchTheTimeJustRunsOut) {
    tree.door.SetLe32(door::TimeLeft, 60);
    StartAt(12, 0, 0);
    DoorState().TimeWatch = 0;
    // Marking the warning as already given keeps it out of this test. The time left is then 60 -
    // 300 = -240: it goes below zero and does not stop there.
    DoorState().TimeWarned = 1;
    At(12, 5, 0);
    CheckTimeLeft();
    EXPECT_EQ(DoorInfo.TimeLeft, -240);
}

TEST_F(CallWatchTest, BlankerAtTheSixthBoundaryAfterTheLastLocalKey) {
    struct Case {
        int16_t delay;
        int lastDark[3];   // still lit here
        int firstDark[3];  // dark from here
    };
    // The screen goes dark once the minutes counted since the last local key exceed the delay.
    // From 12:10:30 the clock at 12:15:59 counts 300 seconds, not more than the delay of 300, and
    // at 12:16:00 it counts 360. With delay 0 the first change of the minute is enough, since 60
    // is more than 0.
    const Case cases[] = {{300, {12, 15, 59}, {12, 16, 0}}, {0, {12, 10, 59}, {12, 11, 0}}};
    for (const Case& c : cases) {
        ResetKit();
        WatchLine::Install();
        tree.config.SetByte(config::BlankerOn, 1);
        tree.config.SetLe16(config::BlankerDelay, c.delay);
        StartAt(12, 10, 30);
        At(c.lastDark[0], c.lastDark[1], c.lastDark[2]);
        CheckSession();
        EXPECT_TRUE(video::VideoEnabled()) << c.delay;
        At(c.firstDark[0], c.firstDark[1], c.firstDark[2]);
        EXPECT_FALSE(CheckSession());
        EXPECT_FALSE(video::VideoEnabled()) << c.delay;
        EXPECT_EQ(DoorState().ScreenBlanked, 1);

        // A local key lights the screen again and starts the blanker count anew. CheckSession
        // reports the key by returning true, where it returned false for the blanked screen
        // before.
        crt::PushKeys("k");
        EXPECT_TRUE(CheckSession());
        EXPECT_TRUE(video::VideoEnabled()) << c.delay;
        EXPECT_EQ(DoorState().ScreenBlanked, 0);
        EXPECT_EQ(DoorState().LastKeyTime.str().substr(0, 5), ShortClockText().str());
    }
}

TEST_F(CallWatchTest, NoBlankerWhenSwitchedOff) {
    StartAt(12, 0, 0);
    // Six hours pass without a key, and BlankerOn was not set in the configuration.
    At(18, 0, 0);
    CheckSession();
    EXPECT_TRUE(video::VideoEnabled());
}

TEST_F(CallWatchTest, StartUpEventRunsAtMidnightAndLoadsTheFile) {
    // The file is written after the door started, which read none.
    StartAt(23, 59, 30);
    tree.WriteEvents({"00:01 BEEP 1", "12:00 RESET"});
    // At 23:59 the start-up event at 00:00 is still pending, so the new file is not read yet.
    // Running that event at midnight is what loads the first line from it.
    CheckSession();
    EXPECT_EQ(DoorState().NextEvent.Time.str(), "00:00");
    EXPECT_EQ(DoorState().LastMinute, 59);

    At(0, 0, 0);
    CheckSession();
    EXPECT_EQ(DoorState().LastEvent.Time.str(), "00:00");
    EXPECT_EQ(DoorState().NextEvent.Time.str(), "00:01");
    EXPECT_EQ(video::Border(), 0);
    // Page 3 of the status line shows the next event in the right half of screen row 2, from
    // column 40 counted from 0.
    DoorState().StatusPage = 3;
    DrawStatusLine();
    EXPECT_EQ(ScreenRow(2).substr(40), " Next event:00:01 Beep 1");

    // The same minute is never taken twice: not in the minute itself, and
    // not again once it is the last event run.
    DoorState().NextEvent.Time = "00:00";
    // A logoff is put in as the next event because running it would show at once in ForcedLogoff.
    // At 00:00:40 LastMinute is already 0, so the minute counts as handled.
    DoorState().NextEvent.Kind = 9 | 32;
    At(0, 0, 40);
    CheckSession();
    EXPECT_EQ(DoorState().ForcedLogoff, 0);
    // A different LastMinute makes the watch take 00:00 as a new minute. Now just the match with
    // the time in LastEvent holds the logoff back, and LastMinute returning to 0 shows that the
    // minute was really looked at.
    DoorState().LastMinute = 30;
    CheckSession();
    EXPECT_EQ(DoorState().ForcedLogoff, 0);
    EXPECT_EQ(DoorState().LastMinute, 0);
}

TEST_F(CallWatchTest, EventRunsAtItsMinuteOnly) {
    tree.WriteEvents({"12:03 BEEP 2", "12:30 RESET"});
    StartAt(12, 0, 10);
    // Loaded by hand, because the next event after the start is the start-up event at 00:00 and
    // the file would otherwise wait for midnight.
    LoadNextEvent();
    At(12, 2, 59);
    CheckSession();
    // The time is still the starting value, which matches no clock time, so no event has run one
    // second before 12:03.
    EXPECT_EQ(DoorState().LastEvent.Time.str(), "xx:xx");
    At(12, 3, 0);
    CheckSession();
    EXPECT_EQ(DoorState().LastEvent.Time.str(), "12:03");
    EXPECT_EQ(DoorState().NextEvent.Time.str(), "12:30");
    EXPECT_EQ(video::Border(), 4);  // a beep leaves the border red
}

// A BEEP of a sysop's file holds no node: between its beeps the carrier is
// watched, and a sysop's key stops them for the key wait, where Alt-H ends
// the call at once.
struct BeepCase {
    const char* name;
    bool dropCarrier;  // at the third beep; else the sysop presses Alt-H then
    const char* reason;
};

unsigned beepsAtStart = 0;
bool beepDropsCarrier = false;
// INT 14h as the scripted modem answers, with the third beep's news.
void BeepNews(bus::Registers& r) {
    if (crt::BellCount() - beepsAtStart == 3) {
        if (beepDropsCarrier)
            WatchLine::carrier = false;
        else if (!crt::KeyPressed())
            crt::PushKeys(std::string("\0#", 2));  // Alt-H
    }
    WatchLine::Answer(r);
}

class BeepWatch : public CallWatchTest, public testing::WithParamInterface<BeepCase> {};

TEST_P(BeepWatch, EndsAtOnce) {
    const BeepCase& c = GetParam();
    tree.WriteEvents({"12:03 BEEP 32767"});
    StartAt(12, 0, 10);
    LoadNextEvent();
    At(12, 3, 0);
    beepsAtStart = crt::BellCount();
    beepDropsCarrier = c.dropCarrier;
    bus::SetSoftInt(0x14, BeepNews);
    EXPECT_EQ(EndCode([] { WaitKey(); }), 0);
    EXPECT_EQ(crt::BellCount() - beepsAtStart, 3u);
    EXPECT_EQ(crt::SoundFrequency(), 0u);
    EXPECT_TRUE(OnScreen(std::string("\xFE ") + c.reason)) << c.reason;
}

INSTANTIATE_TEST_SUITE_P(Beeps, BeepWatch,
                         testing::Values(BeepCase{"LostCarrier", true, "Lost carrier"},
                                         BeepCase{"SysopHangsUp", false, "Sysop hangup."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallWatchTest, ForcedLogoffShowsLogoffAndEndsTheCall) {
    tree.WriteEvents({"00:01 LOGOFF"});
    tree.WriteTextFile("C:\\VELDAN\\TEXT\\LOGOFF.ANS", {"@X0EThe BBS goes down now."});
    StartAt(23, 59, 40);
    timer::SetFakeClockStep(20);
    // One wait covers two events. The start-up event at 00:00 loads the LOGOFF line, which comes
    // due at 00:01. That is 80 seconds after the start, well before the idle time-out could end
    // the call.
    EXPECT_EQ(EndCode([] { WaitKey(); }), 0);
    timer::SetFakeClockStep(0);
    EXPECT_EQ(ShortClockText().str(), "00:01");
    const std::string& sent = WatchLine::sent;
    size_t logoff = sent.find("The BBS goes down now.");
    ASSERT_NE(logoff, std::string::npos) << sent;
    // The file has to go out before the hang-up text, while the caller is still connected.
    EXPECT_GT(sent.find("Bye\r\r"), logoff);
    EXPECT_TRUE(OnScreen("\xFE Forced logoff"));
}

TEST_F(CallWatchTest, ForcedLogoffWithoutLogoffFileStillEnds) {
    tree.WriteEvents({"12:01 LOGOFF"});
    StartAt(12, 0, 0);
    LoadNextEvent();
    At(12, 1, 0);
    // The missing text file must not keep the call open: the logoff still runs to the end with
    // code 0.
    EXPECT_EQ(EndCode([] { CheckSession(); }), 0);
    EXPECT_TRUE(OnScreen("\xFE Forced logoff"));
}

class IncomingCallTest : public CallWatchTest {
  protected:
    // A local call on a node whose line is open; the modem rings.
    void StartRinging(bool flash, bool sound) {
        tree.door.SetByte(door::LocalMode, 1);
        tree.config.SetByte(config::RingAlert, 1);
        tree.config.SetByte(config::RingFlash, flash ? 1 : 0);
        tree.config.SetByte(config::RingSound, sound ? 1 : 0);
        StartAt(12, 0, 0);
        // A waiting CR counts as a ring just without carrier, and local mode keeps the missing
        // carrier from ending the session. The key has time 0, so it is there from the start.
        WatchLine::carrier = false;
        WatchLine::keys.push_back({0, '\r'});
        *bus::Mem(0x40, 0x17) = 0x80 | 0x70;  // Insert on, every lock on
        // The list is emptied and the recorder installed after the start, so the border calls made
        // while starting are not counted.
        videoCalls.clear();
        bus::SetSoftInt(0x10, RecordVideo);
    }
    // INT 10h with AX 1001h sets the border colour from BH. The colours come back in the order in
    // which they were set.
    std::vector<int> Borders() {
        std::vector<int> colours;
        for (const bus::Registers& r : videoCalls)
            if (r.ax == 0x1001) colours.push_back(r.bh());
        return colours;
    }
};

TEST_F(IncomingCallTest, RingFlashesTenCyclesAndShowsTheAlarmPage) {
    StartRinging(true, true);
    EXPECT_FALSE(CheckSession());
    // Ten cycles set 0 and 255 in turn, and one more call puts the border back to 0, which makes
    // eleven entries.
    EXPECT_EQ(Borders(), (std::vector<int>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}));
    EXPECT_EQ(*bus::Mem(0x40, 0x17), 0x80);  // the locks off, Insert kept
    // The tone was switched on for the ringing, so it must be silent again when the flashing is
    // over.
    EXPECT_EQ(crt::SoundFrequency(), 0u);
    EXPECT_EQ(DoorState().StatusPage, IncomingCallPage);
    EXPECT_EQ(ScreenRow(2).substr(0, 16), " INCOMMING CALL!");

    // The page stays when the ringing stops, until the sysop picks another.
    WatchLine::keys.clear();
    CheckSession();
    EXPECT_EQ(DoorState().StatusPage, IncomingCallPage);
    // The zero byte and 120 together are one extended key. WaitKey uses it itself to go to status
    // page 1 and waits on, so the caller of WaitKey gets just the k.
    crt::PushKeys(std::string(1, '\0') + char(120) + "k");
    EXPECT_EQ(WaitKey(), 'k');
    EXPECT_EQ(DoorState().StatusPage, 1);
}

TEST_F(IncomingCallTest, LocalKeyEndsTheFlashingAfterOneCycle) {
    StartRinging(true, false);
    crt::PushKeys("k");
    EXPECT_TRUE(CheckSession());
    // The key is already waiting, so one cycle sets 0 and the closing reset sets 0 again; 255 is
    // not reached.
    EXPECT_EQ(Borders(), (std::vector<int>{0, 0}));
    EXPECT_EQ(*bus::Mem(0x40, 0x17), 0x80);
}

TEST_F(IncomingCallTest, WithoutFlashOnlyThePageAndTheBorderReset) {
    StartRinging(false, true);
    CheckSession();
    // The single entry is the closing reset. The alarm page is shown even though nothing flashes.
    EXPECT_EQ(Borders(), std::vector<int>{0});
    EXPECT_EQ(DoorState().StatusPage, IncomingCallPage);
}

TEST_F(IncomingCallTest, NoAlarmDuringARemoteCall) {
    StartRinging(true, true);
    // The door started in local mode and is turned into a remote call afterwards. With carrier
    // present the same waiting CR is a key typed by the caller and not a ring.
    DoorInfo.LocalMode = 0;
    WatchLine::carrier = true;
    CheckSession();
    EXPECT_TRUE(Borders().empty());
    EXPECT_EQ(DoorState().StatusPage, 1);
}

}  // namespace
