// The host event loop's waits: what ends them and how long they may last.
#include <gtest/gtest.h>
#include <unistd.h>

#include "pc/host/loop.h"
#include "pc/timer/timer.h"
#include "tests/support/test_support.h"

namespace {

int DeadlineNow() {
    return 0;
}
int SoonDeadline() {
    return 5;
}
int MinuteDeadline() {
    return timer::MsToNextMinute();
}

// A watched descriptor whose far end has gone (a hang-up on a pipe's reading
// end, an error on its writing end) ends the wait as its readability would.
TEST(HostLoop, AWatchedDescriptorsClosedFarEndEndsTheWait) {
    MustNotBlock guard(10);
    struct Case {
        const char* name;
        bool watchReadingEnd;
    };
    for (const Case c : {Case{"hang-up", true}, Case{"error", false}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        int watched = c.watchReadingEnd ? ends[0] : ends[1];
        close(c.watchReadingEnd ? ends[1] : ends[0]);
        host::WatchFd(watched, host::EndKey);
        EXPECT_TRUE(host::Wait(60000) & host::EndKey) << c.name;
        host::UnwatchFd(watched);
        close(watched);
    }
}

// A deadline sooner than the wait's own time-out ends the wait at it.
TEST(HostLoop, ASoonerDeadlineIsKept) {
    ASSERT_TRUE(host::IdleBlocking());
    MustNotBlock guard(10);
    host::SetDeadlineHook(DeadlineNow);
    unsigned long blocked = host::BlockedTurns();
    host::Wait(60000);
    EXPECT_EQ(host::BlockedTurns(), blocked) << "a deadline that has come blocked the wait";
    host::SetDeadlineHook(SoonDeadline);
    host::Wait(60000);
    host::SetDeadlineHook(MinuteDeadline);
}

}  // namespace
