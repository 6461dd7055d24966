// The PC's buses as a DOS program reaches them: real-mode memory, the I/O
// ports, software interrupts (INT n), the interrupt vectors and the
// processor's interrupt flag. How devices answer them is the machine's side
// (devices.h), which the program never sees.
#pragma once

#include <cstdint>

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

// --- software interrupts (INT n): a device of the PC answers them. An INT
// that nothing answers leaves the registers as they were. Interrupt
// requests that came meanwhile are taken when it returns.
void Intr(uint8_t number, Registers& regs);

// --- hardware interrupt vectors (what GetIntVec/SetIntVec of DOS see). A
// handler runs on the main line between two of the program's steps (the end
// of a port access or software interrupt, the enabling of interrupts, a wait
// of the machine), with the interrupt flag clear until it enables interrupts
// itself; an empty vector is acknowledged and ended at once.
using IntHandler = void (*)();
IntHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, IntHandler handler);

// --- I/O ports (IN and OUT). A port that no device answers reads FFh;
// writes to it are lost. Ports 20h and 21h are the 8259. An interrupt that
// an access raises is taken when the access is over.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// --- the interrupt flag (CLI, STI). Disabling holds requests back until
// interrupts are enabled again; inside a handler it sets that handler's own
// flag, and enabling there lets a request of a higher line run nested.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();  // the calling line's flag

}  // namespace bus
