// The bus's inline half, for bus.h alone: a driver makes several register
// accesses for every byte it moves, and clears and sets the interrupt flag
// around some, so the lookup, the call and the check for interrupts to
// deliver afterwards stay in the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bus {

// Where a port write that only stores its byte puts it: a buffer, how many
// bytes it holds, its size, and a count that every store moves (so that the
// buffer's owner can tell that it was written).
struct StoreLatch {
    uint8_t* const* buffer = nullptr;
    size_t* count = nullptr;
    const size_t* room = nullptr;
    uint32_t* epoch = nullptr;
};

struct PortDevice {
    void* state = nullptr;
    uint8_t (*read)(void* state, uint16_t port) = nullptr;
    void (*write)(void* state, uint16_t port, uint8_t value) = nullptr;
    // While a device holds it (bus::LatchPort), a read of the port has no
    // effect and answers this byte without a call.
    const uint8_t* latch = nullptr;
    // With a latch: how many more reads it answers (the bus counts them
    // down); null: as many as come.
    unsigned* latchLeft = nullptr;
    // While a device holds it (bus::LatchStore), a write of the port that
    // finds room stores its byte there without a call.
    const StoreLatch* store = nullptr;
};

namespace detail {

// A port's device; an entry without functions is unmapped (the 8259 or
// nothing answers it).
extern PortDevice portTable[0x10000];
uint8_t UnmappedIn(uint16_t port);
void UnmappedOut(uint16_t port, uint8_t value);
extern unsigned long latchedReads;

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

// The interrupt flag of the running line: the main line's, or the
// innermost running handler's own.
extern bool* interruptFlag;
void Deliver();

}  // namespace detail

// A port's entry, for a driver that accesses the same few ports for every
// byte it moves: the lookup is made once (the table never moves).
inline const PortDevice* PortEntry(uint16_t port) {
    return &detail::portTable[port];
}

inline uint8_t PortIn(const PortDevice& d, uint16_t port) {
    if (d.latch && !detail::afterAccessWork) [[likely]] {
        unsigned* left = d.latchLeft;
        if (!left) [[likely]] {
            ++detail::latchedReads;
            return *d.latch;
        }
        // The device counts the reads of a latch with a budget itself.
        if (*left > 0) [[likely]] {
            --*left;
            return *d.latch;
        }
    }
    detail::EnterDevice();
    uint8_t value = d.read ? d.read(d.state, port) : detail::UnmappedIn(port);
    detail::LeaveDevice();
    return value;
}

inline uint8_t PortIn(uint16_t port) {
    return PortIn(detail::portTable[port], port);
}

inline void PortOut(const PortDevice& d, uint16_t port, uint8_t value) {
    if (const StoreLatch* s = d.store; s && !detail::afterAccessWork) [[likely]] {
        size_t n = *s->count;
        if (n < *s->room) [[likely]] {
            uint8_t* buffer = *s->buffer;
            *s->count = n + 1;
            ++*s->epoch;
            buffer[n] = value;  // last: the byte's store may alias what was read above
            return;
        }
    }
    detail::EnterDevice();
    if (d.write)
        d.write(d.state, port, value);
    else
        detail::UnmappedOut(port, value);
    detail::LeaveDevice();
}

inline void PortOut(uint16_t port, uint8_t value) {
    PortOut(detail::portTable[port], port, value);
}

// A run of a driver's loop that makes the same accesses for every byte it
// moves: a read of each of Reads registers, then a write of one. While all
// of them are latches' answers no device function runs, so nothing a device
// or the 8259 looks at can change, and nothing can become deliverable: the
// run looks at the latches and the pending work once, for as many bytes as
// every latch stands (Steps), and gives their counts back in End, which
// must come before the program's next other access. A byte's reads are
// loads of the latched values; its write is a store into the latch's buffer.
// The reads are of different registers (each has its own count).
template <size_t Reads>
class LatchRun {
  public:
    LatchRun(const PortDevice* const (&reads)[Reads], const PortDevice& write) {
        const StoreLatch* s = write.store;
        if (!s || detail::afterAccessWork) return;
        size_t count = *s->count, room = *s->room;
        if (count >= room) return;
        size_t steps = room - count;
        for (size_t i = 0; i < Reads; ++i) {
            const PortDevice& d = *reads[i];
            if (!d.latch) return;
            value_[i] = d.latch;
            left_[i] = d.latchLeft;
            if (d.latchLeft && *d.latchLeft < steps) steps = *d.latchLeft;
        }
        store_ = s;
        buffer_ = *s->buffer + count;
        flag_ = detail::interruptFlag;
        steps_ = steps;
    }
    // How many bytes the run may move; 0 when an access must go through the bus.
    size_t Steps() const { return steps_; }
    uint8_t Read(size_t reg) const { return *value_[reg]; }
    // Byte i of the run, with the interrupt flag as the driver has set it.
    void Write(size_t i, uint8_t value) const { buffer_[i] = value; }
    // Nothing can wait to be delivered during a run.
    void DisableInterrupts() const { *flag_ = false; }
    void EnableInterrupts() const { *flag_ = true; }
    // The first done bytes made their accesses: what the latches count.
    void End(size_t done) {
        if (done == 0) return;
        for (size_t i = 0; i < Reads; ++i) {
            if (left_[i])
                *left_[i] -= static_cast<unsigned>(done);
            else
                detail::latchedReads += done;
        }
        *store_->count += done;
        *store_->epoch += static_cast<uint32_t>(done);
        steps_ = 0;
    }

  private:
    size_t steps_ = 0;
    const uint8_t* value_[Reads] = {};
    unsigned* left_[Reads] = {};
    const StoreLatch* store_ = nullptr;
    uint8_t* buffer_ = nullptr;
    bool* flag_ = nullptr;
};

// Disabling holds requests back until interrupts are enabled again; inside a
// handler it sets that handler's own flag, and enabling there lets a
// request of a higher line run nested.
inline void DisableInterrupts() {
    *detail::interruptFlag = false;
}

inline void EnableInterrupts() {
    *detail::interruptFlag = true;
    if (detail::afterAccessWork) [[unlikely]]
        detail::Deliver();
}

}  // namespace bus
