// The PC's buses: real-mode memory, the I/O port bus, software and hardware
// interrupts (vector table, 8259 delivery) and the processor's interrupt flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/bus/bus_inline.h"

namespace bus {

// The processor's registers as INT calls see them; the 8-bit halves are
// reached through the helpers so that no union punning is needed.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

    uint8_t al() const { return ax & 0xFF; }
    uint8_t ah() const { return ax >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t cl() const { return cx & 0xFF; }
    uint8_t ch() const { return cx >> 8; }
    uint8_t dl() const { return dx & 0xFF; }
    uint8_t dh() const { return dx >> 8; }
    void setAl(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void setAh(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
    void setBl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void setBh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
    void setCl(uint8_t v) { cx = (cx & 0xFF00) | v; }
    void setCh(uint8_t v) { cx = (cx & 0x00FF) | (v << 8); }
    void setDl(uint8_t v) { dx = (dx & 0xFF00) | v; }
    void setDh(uint8_t v) { dx = (dx & 0x00FF) | (v << 8); }
};

// --- memory: 1 MB of real-mode memory (BIOS data area at 0040h, text video
// memory at B800h and B000h).
uint8_t* Mem(uint16_t segment, uint16_t offset);
void ResetMemory();  // all zero, as at power-on

// --- software interrupts (INT n): a device of the PC answers them. An INT
// that nothing answers leaves the registers as they were.
using SoftIntHandler = void (*)(Registers&);
void SetSoftInt(uint8_t number, SoftIntHandler handler);
SoftIntHandler GetSoftInt(uint8_t number);
namespace detail {
extern std::atomic<SoftIntHandler> softInts[256];
}
// The program sends its bytes one INT at a time: the call is inline.
inline void Intr(uint8_t number, Registers& regs) {
    if (SoftIntHandler h = detail::softInts[number].load(std::memory_order_acquire)) h(regs);
    if (detail::afterAccessWork) [[unlikely]]
        detail::Deliver();
}

// --- hardware interrupt vectors (what GetIntVec/SetIntVec of DOS see). A
// handler runs on the main line between two of the program's steps (the end
// of a port access or software interrupt, the enabling of interrupts, a wait
// of the machine), with the interrupt flag clear until it enables interrupts
// itself; an empty vector is acknowledged and ended at once.
using IntHandler = void (*)();
IntHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, IntHandler handler);

// --- I/O ports. A port that no device answers reads FFh; writes to it are
// lost. Ports 20h and 21h are the 8259. Everything runs on the main line.
// PortDevice, PortIn and PortOut are inline (bus_inline.h).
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

// --- the interrupt flag. DisableInterrupts and EnableInterrupts are inline
// (bus_inline.h).
bool InterruptsEnabled();  // the calling line's flag
bool InInterrupt();        // called from a running handler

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
