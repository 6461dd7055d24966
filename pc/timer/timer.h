// The PC's timer: the time of day and a millisecond count, from the host or
// from a fake clock that the tests step by hand. DOS's date and time and the
// console's delays stand on it.
#pragma once

#include <cstdint>
#include <ctime>

namespace timer {

// The time of day, broken down: local time, or UTC under the fake clock so
// that the host's time zone and its summer time never shift a test's clock.
struct WallTime {
    std::tm tm{};
    int hundredths = 0;
};
WallTime Now();

uint64_t Milliseconds();  // monotonic
// Milliseconds until the next minute boundary of the time of day; -1 with
// the fake clock. The door's watches change only there.
int MsToNextMinute();
void SleepMs(uint32_t ms);  // sleeps, or advances the fake clock

// The fake clock advances only when told (and by a set step on every read,
// so busy loops see time pass); no wait of the machine blocks under it.
void UseFakeClock(int year, int month, int day, int hour, int minute, int second);
void AdvanceFakeClock(uint64_t ms);
void SetFakeClockStep(uint64_t msPerRead);
void UseRealClock();

// The real clock again, the fake one back at its start (tests).
void Reset();

}  // namespace timer
