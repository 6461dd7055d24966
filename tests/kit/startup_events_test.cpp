// The next event of EVENTS.<node> is read once as the door starts, so an
// evening's forced logoff counts from the start and not from midnight.
#include <gtest/gtest.h>

#include <string>

#include "kit/lifecycle/startup.h"
#include "kit/records/records.h"
#include "kit/wait/events.h"
#include "pc/timer/timer.h"
#include "tests/support/kit_test.h"

namespace {

class StartupEventsTest : public KitTest {
  protected:
    void StartAt(int hour, int minute, int second) {
        timer::UseFakeClock(1996, 3, 7, hour, minute, second);
        StartTestDoor();
    }
};

TEST_F(StartupEventsTest, NextEventOfTheFileFromTheStart) {
    tree.WriteEvents({"; evening", "18:00 BEEP 3", "18:30 LOGOFF", "03:00 RESET"});
    StartAt(18, 0, 20);
    // The line of the current minute is never taken.
    EXPECT_EQ(DoorState().NextEvent.Time, "18:30");
    EXPECT_EQ(DoorState().NextEvent.Kind, EventLogoff | EventWhenOnline);
    EXPECT_EQ(DoorState().LastEvent.Time, "xx:xx");
}

TEST_F(StartupEventsTest, WithoutAFileTheStartUpEventStays) {
    StartAt(18, 0, 0);
    EXPECT_EQ(DoorState().NextEvent.Time, "00:00");
    EXPECT_EQ(DoorState().NextEvent.Kind, 1);
}

TEST_F(StartupEventsTest, AFileOfCommentsKeepsTheStartUpEvent) {
    tree.WriteEvents({";18:30 LOGOFF", "; nothing tonight"});
    StartAt(18, 0, 0);
    EXPECT_EQ(DoorState().NextEvent.Time, "00:00");
    EXPECT_EQ(DoorState().NextEvent.Kind, 1);
}

}  // namespace
