// Pieces of the bus that its own files share.
#pragma once

#include <cstdint>

namespace bus {

uint8_t PicPortIn(uint16_t port);
void PicPortOut(uint16_t port, uint8_t value);
void ResetPorts();
// Around every device register function: interrupts wait until the
// outermost one has returned. The common case (nothing requested, nothing
// to deliver) is a counter and two compares.
extern int deviceDepth;
extern bool afterAccessWork;  // a request may be deliverable, or a device asked for idle
void AfterAccess();
inline void EnterDevice() {
    ++deviceDepth;
}
inline void LeaveDevice() {
    if (--deviceDepth == 0 && afterAccessWork) AfterAccess();
}

}  // namespace bus
