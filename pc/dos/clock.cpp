// DOS's date and time of day, read from the PC's timer.
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"

namespace dos {

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
    timer::WallTime w = timer::Now();
    hour = uint16_t(w.tm.tm_hour);
    minute = uint16_t(w.tm.tm_min);
    second = uint16_t(w.tm.tm_sec > 59 ? 59 : w.tm.tm_sec);  // a leap second reads as :59
    hundredths = uint16_t(w.hundredths);
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
    timer::WallTime w = timer::Now();
    year = uint16_t(w.tm.tm_year + 1900);
    month = uint16_t(w.tm.tm_mon + 1);
    day = uint16_t(w.tm.tm_mday);
    dayOfWeek = uint16_t(w.tm.tm_wday);
}

}  // namespace dos
