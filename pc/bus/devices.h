// The bus's side for the machine and its devices: who answers a port or a
// software interrupt, the IRQ lines into the 8259, and the reset. A DOS
// program reaches the bus through bus.h alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/bus/bus.h"

namespace bus {

void ResetMemory();  // all zero, as at power-on

// --- software interrupts: the device that answers INT number.
using SoftIntHandler = void (*)(Registers&);
void SetSoftInt(uint8_t number, SoftIntHandler handler);
SoftIntHandler GetSoftInt(uint8_t number);

// Where a port write that only stores its byte puts it: a buffer, how many
// bytes it holds, its size, and a count that every store moves (so that the
// buffer's owner can tell that it was written).
struct StoreLatch {
    uint8_t* const* buffer = nullptr;
    size_t* count = nullptr;
    const size_t* room = nullptr;
    uint32_t* epoch = nullptr;
};

// A port's device: its state and its register functions.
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

// Ports 20h and 21h are the 8259 and cannot be mapped.
void MapPorts(uint16_t first, uint16_t count, PortDevice device);
void UnmapPorts(uint16_t first, uint16_t count);
// A device (its state) whose register reads as value, with no effect, for
// as long as it holds: reads answer from there (null: through the read
// function again); a port mapped to another device is left alone.
// LatchedReads counts those reads, so that a device can tell that the
// program did more than poll it.
// With left, the latch answers only while *left is above 0, and counts it
// down (such reads are the device's to count, not LatchedReads'); at 0 the
// read goes through the read function.
void LatchPort(uint16_t port, const void* state, const uint8_t* value, unsigned* left = nullptr);
unsigned long LatchedReads();
// A device (its state) whose register write only stores the byte into a
// buffer, for as long as it holds: a write that finds room there is that
// store (null: through the write function again), one that finds none goes
// through the write function.
void LatchStore(uint16_t port, const void* state, const StoreLatch* store);

// A device's register function calls this when the program polls a state
// that nothing but the host can change (a busy transmitter, CTS off): when
// the access is over, the host waits up to maxMs for something to happen.
void RequestIdle(int maxMs);

bool InInterrupt();  // called from a running handler

// --- IRQ lines into the master 8259, edge-triggered as on the PC: a rising
// line latches a request, which waits while it is masked, while the flag is
// clear, or while an interrupt of the same or a higher line is in service.
void RaiseIrq(int line);
void LowerIrq(int line);

// Delivers every request that may be delivered now (tests).
void Settle();

// Devices register their reset once; Reset() runs them (newest first)
// before the bus itself is cleared.
void AddResetHook(void (*hook)());

// Puts everything back as at power-on (tests): devices reset, ports, vectors,
// software interrupts, the 8259 and memory cleared, interrupts enabled.
void Reset();

}  // namespace bus
