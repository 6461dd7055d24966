// The port bus's inline half, for bus.h alone: a driver makes several
// register accesses for every byte it moves, so the lookup, the call and the
// check for interrupts to deliver afterwards stay in the caller.
#pragma once

#include <cstdint>

namespace bus {

struct PortDevice {
    void* state;
    uint8_t (*read)(void* state, uint16_t port);
    void (*write)(void* state, uint16_t port, uint8_t value);
};

namespace detail {

// A port's device; an entry without functions is unmapped (the 8259 or
// nothing answers it).
extern PortDevice portTable[0x10000];
uint8_t UnmappedIn(uint16_t port);
void UnmappedOut(uint16_t port, uint8_t value);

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
    if (--deviceDepth == 0 && afterAccessWork) [[unlikely]]
        AfterAccess();
}

}  // namespace detail

inline uint8_t PortIn(uint16_t port) {
    detail::EnterDevice();
    const PortDevice& d = detail::portTable[port];
    uint8_t value = d.read ? d.read(d.state, port) : detail::UnmappedIn(port);
    detail::LeaveDevice();
    return value;
}

inline void PortOut(uint16_t port, uint8_t value) {
    detail::EnterDevice();
    const PortDevice& d = detail::portTable[port];
    if (d.write)
        d.write(d.state, port, value);
    else
        detail::UnmappedOut(port, value);
    detail::LeaveDevice();
}

}  // namespace bus
