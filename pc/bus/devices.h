// The bus's side for the machine and its devices: who answers a port or a
// software interrupt, the IRQ lines into the 8259, and the reset. A DOS
// program reaches the bus through bus.h alone.
#pragma once

#include <cstdint>

#include "pc/bus/bus.h"

namespace bus {

void ResetMemory();  // all zero, as at power-on

// --- software interrupts: the device that answers INT number.
using SoftIntHandler = void (*)(Registers&);
void SetSoftInt(uint8_t number, SoftIntHandler handler);
SoftIntHandler GetSoftInt(uint8_t number);

// A port's device: its state and its register functions.
struct PortDevice {
    void* state = nullptr;
    uint8_t (*read)(void* state, uint16_t port) = nullptr;
    void (*write)(void* state, uint16_t port, uint8_t value) = nullptr;
};

// Ports 20h and 21h are the 8259 and cannot be mapped.
void MapPorts(uint16_t first, uint16_t count, PortDevice device);
void UnmapPorts(uint16_t first, uint16_t count);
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
