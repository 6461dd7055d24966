#include "pc/timer/timer.h"

#include <cerrno>
#include <ctime>

#include "pc/host/loop.h"

namespace timer {
namespace {

// The main line's, as every reader of the clock is.
bool fake = false;
uint64_t fakeElapsedMs = 0;  // what Milliseconds() shows
int64_t fakeBaseMs = 0;      // wall time (as UTC) at fakeElapsedMs 0
uint64_t fakeStepMs = 0;

// One read of the fake clock: its time now, then the step for busy loops.
uint64_t FakeRead() {
    uint64_t now = fakeElapsedMs;
    fakeElapsedMs += fakeStepMs;
    return now;
}

// Every watch of the door (idle minutes, time left, events, the blanker)
// changes its result only at a minute boundary of this clock: no wait of the
// machine needs to end before the next one.
int DeadlineHook() {
    return MsToNextMinute();
}

// The host's deadlines (a line's wait for its caller's terminal) follow this
// clock; a look that does not step the fake one.
int64_t ClockHook() {
    return fake ? int64_t(fakeElapsedMs) : int64_t(Milliseconds());
}

const bool deadlineInstalled = [] {
    host::SetDeadlineHook(DeadlineHook);
    host::SetClockHook(ClockHook);
    return true;
}();

}  // namespace

WallTime Now() {
    WallTime w;
    if (fake) {
        int64_t ms = fakeBaseMs + int64_t(FakeRead());
        std::time_t secs = std::time_t(ms / 1000);
        gmtime_r(&secs, &w.tm);
        w.hundredths = int(ms % 1000 / 10);
        return w;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The key wait reads the clock several times a pass: the local time of a
    // second is worked out once (a zone's changes fall on whole seconds).
    static std::time_t knownSecond = -1;
    static std::tm known{};
    if (ts.tv_sec != knownSecond) {
        localtime_r(&ts.tv_sec, &known);
        knownSecond = ts.tv_sec;
    }
    w.tm = known;
    w.hundredths = int(ts.tv_nsec / 10000000);
    return w;
}

int MsToNextMinute() {
    if (fake) return -1;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // A couple of milliseconds past the boundary, so that the clock read
    // after the wait is already in the new minute.
    return int(60000 - (ts.tv_sec % 60) * 1000 - ts.tv_nsec / 1000000) + 2;
}

uint64_t Milliseconds() {
    if (fake) return FakeRead();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void SleepMs(uint32_t ms) {
    if (fake) {
        AdvanceFakeClock(ms);
        return;
    }
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void UseFakeClock(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    int64_t wallMs = int64_t(timegm(&tm)) * 1000;
    // Milliseconds() keeps counting forward when a test sets a new time.
    fakeBaseMs = wallMs - int64_t(fakeElapsedMs);
    fake = true;
    host::SetIdleBlocking(false);
}

void AdvanceFakeClock(uint64_t ms) {
    fakeElapsedMs += ms;
}

void SetFakeClockStep(uint64_t msPerRead) {
    fakeStepMs = msPerRead;
}

void UseRealClock() {
    fake = false;
    host::SetIdleBlocking(true);
}

void Reset() {
    UseRealClock();
    fakeElapsedMs = 0;
    fakeBaseMs = 0;
    fakeStepMs = 0;
}

}  // namespace timer
