// Date, time of day and a millisecond count: from the host, or from a fake
// clock that the tests step by hand.
#include <atomic>
#include <cerrno>
#include <ctime>

#include "pc/dos/dos.h"
#include "pc/dos/internal.h"
#include "pc/host/loop.h"

namespace dos {
namespace {

// Read from interrupt and line threads as well as the main line.
std::atomic<bool> fake{false};
std::atomic<uint64_t> fakeElapsedMs{0};  // what Milliseconds() shows
std::atomic<int64_t> fakeBaseMs{0};      // wall time (as UTC) at fakeElapsedMs 0
std::atomic<uint64_t> fakeStepMs{0};

// One read of the fake clock: its time now, then the step for busy loops.
uint64_t FakeRead() {
    return fakeElapsedMs.fetch_add(fakeStepMs.load());
}

struct WallTime {
    std::tm tm{};
    int hundredths = 0;
};

WallTime Now() {
    WallTime w;
    if (fake) {
        // The fake clock keeps its broken-down time in UTC so that the host's
        // time zone and its summer time never shift a test's clock.
        int64_t ms = fakeBaseMs.load() + int64_t(FakeRead());
        std::time_t secs = std::time_t(ms / 1000);
        gmtime_r(&secs, &w.tm);
        w.hundredths = int(ms % 1000 / 10);
        return w;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    localtime_r(&ts.tv_sec, &w.tm);
    w.hundredths = int(ts.tv_nsec / 10000000);
    return w;
}

// Every watch of the door (idle minutes, time left, events, the blanker)
// changes its result only at a minute boundary of this clock: no wait of the
// machine needs to end before the next one.
int DeadlineHook() {
    return MsToNextMinute();
}

const bool deadlineInstalled = [] {
    host::SetDeadlineHook(DeadlineHook);
    return true;
}();

}  // namespace

int MsToNextMinute() {
    if (fake) return -1;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // A couple of milliseconds past the boundary, so that the clock read
    // after the wait is already in the new minute.
    return int(60000 - (ts.tv_sec % 60) * 1000 - ts.tv_nsec / 1000000) + 2;
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
    WallTime w = Now();
    hour = uint16_t(w.tm.tm_hour);
    minute = uint16_t(w.tm.tm_min);
    second = uint16_t(w.tm.tm_sec > 59 ? 59 : w.tm.tm_sec);  // a leap second reads as :59
    hundredths = uint16_t(w.hundredths);
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
    WallTime w = Now();
    year = uint16_t(w.tm.tm_year + 1900);
    month = uint16_t(w.tm.tm_mon + 1);
    day = uint16_t(w.tm.tm_mday);
    dayOfWeek = uint16_t(w.tm.tm_wday);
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
    fakeBaseMs = wallMs - int64_t(fakeElapsedMs.load());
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

namespace internal {

void ResetClock() {
    UseRealClock();
    fakeElapsedMs = 0;
    fakeBaseMs = 0;
    fakeStepMs = 0;
}

}  // namespace internal
}  // namespace dos
