// Pieces of the bus that its own files share.
#pragma once

#include <cstdint>

#include "pc/bus/devices.h"

namespace bus {

uint8_t PicPortIn(uint16_t port);
void PicPortOut(uint16_t port, uint8_t value);
void ResetPorts();

namespace detail {

// Around every device register function: interrupts wait until the
// outermost one has returned.
extern int deviceDepth;
extern bool afterAccessWork;  // a request may be deliverable, or a device asked for idle
void AfterAccess();
// The interrupt flag of the running line: the main line's, or the
// innermost running handler's own.
extern bool* interruptFlag;
void Deliver();

}  // namespace detail
}  // namespace bus
