// Interrupts of the PC: the software interrupt table, the vector table, the
// processor's interrupt flag, and the delivery of the 8259's requests. The PC
// has one processor and so one line of control: a request is taken between
// two of the program's instructions, which here means at the end of a port
// access, when interrupts are enabled, and in the machine's waits, never in
// the middle of a device's own work.
#include <algorithm>
#include <vector>

#include "pc/bus/internal.h"
#include "pc/bus/pic8259.h"
#include "pc/host/loop.h"

namespace bus {

int detail::deviceDepth = 0;
bool detail::afterAccessWork = false;
using detail::afterAccessWork;
using detail::deviceDepth;

namespace {

SoftIntHandler softInts[256];
IntHandler vectors[256];

Pic8259 pic = [] {
    Pic8259 p;
    PicReset(p);
    return p;
}();
bool mainIf = true;
int handlerDepth = 0;
bool handlerIf = false;  // the innermost running handler's own flag
int idleMs = -1;         // a device found the program polling an unchanged state
bool hooked = false;

std::vector<void (*)()> resetHooks;

bool CurrentIf() {
    return *detail::interruptFlag;
}

// Runs one handler with its own interrupt flag clear, as the processor
// enters an interrupt gate.
void RunHandler(IntHandler handler) {
    bool outer = handlerIf;
    bool* outerFlag = detail::interruptFlag;
    ++handlerDepth;
    handlerIf = false;
    detail::interruptFlag = &handlerIf;
    handler();
    handlerIf = outer;
    detail::interruptFlag = outerFlag;
    --handlerDepth;
}

// A host line inside a device's call wants a turn: the access's end gives it.
void NoteTurnWanted() {
    afterAccessWork = true;
}
[[maybe_unused]] const bool turnsHeard = (host::SetTurnWantedHook(NoteTurnWanted), true);

void Deliver() {
    if (deviceDepth > 0) return;
    afterAccessWork = idleMs >= 0 || host::TurnWanted();
    while (pic.output >= 0 && CurrentIf()) {
        int line = pic.output;
        uint8_t vector = PicAcknowledge(pic);
        IntHandler handler = vectors[vector];
        if (!handler) {
            // No handler: what the BIOS's default one does, end it at once.
            pic.isr &= ~(1u << line);
            PicUpdateOutput(pic);
            continue;
        }
        RunHandler(handler);
    }
    // Held back (masked off by the flag): looked at again after every access.
    if (pic.output >= 0) afterAccessWork = true;
}

}  // namespace

bool* detail::interruptFlag = &mainIf;

// The machine's one boundary for the host's turns: the end of the outermost
// port access, and of an INT call. Never inside a device's or a line's own
// function, which only ask for a turn here.
void detail::AfterAccess() {
    Deliver();
    if (deviceDepth > 0) return;
    if (idleMs >= 0) {
        int ms = idleMs;
        idleMs = -1;
        // Nothing the program polls has changed: the host waits for the next
        // thing that can change it (the loop delivers what that brings).
        host::Wait(ms);
    } else if (host::TurnWanted()) {
        host::Poll();
    } else {
        return;
    }
    Deliver();
}

void RequestIdle(int maxMs) {
    if (idleMs < 0 || maxMs < idleMs) idleMs = maxMs;
    afterAccessWork = true;
}

void SetSoftInt(uint8_t number, SoftIntHandler handler) {
    softInts[number] = handler;
}

SoftIntHandler GetSoftInt(uint8_t number) {
    return softInts[number];
}

IntHandler GetIntVec(uint8_t vector) {
    return vectors[vector];
}

void SetIntVec(uint8_t vector, IntHandler handler) {
    vectors[vector] = handler;
}

void detail::Deliver() {
    bus::Deliver();
}

void Intr(uint8_t number, Registers& regs) {
    if (SoftIntHandler h = softInts[number]) h(regs);
    if (afterAccessWork) [[unlikely]]
        detail::AfterAccess();
}

void DisableInterrupts() {
    *detail::interruptFlag = false;
}

void EnableInterrupts() {
    *detail::interruptFlag = true;
    if (afterAccessWork) [[unlikely]]
        Deliver();
}

bool InterruptsEnabled() {
    return CurrentIf();
}

bool InInterrupt() {
    return handlerDepth > 0;
}

void RaiseIrq(int line) {
    if (line < 0 || line > 7) return;
    if (!hooked) {
        hooked = true;
        host::AddAfterTurnHook(Deliver);
    }
    PicSetLine(pic, line, true);
    if (pic.output >= 0) afterAccessWork = true;
}

void LowerIrq(int line) {
    if (line < 0 || line > 7) return;
    PicSetLine(pic, line, false);
}

uint8_t PicPortIn(uint16_t port) {
    return PicRead(pic, port & 1);
}

void PicPortOut(uint16_t port, uint8_t value) {
    PicWrite(pic, port & 1, value);
    if (pic.output >= 0) afterAccessWork = true;
}

void Settle() {
    Deliver();
}

void AddResetHook(void (*hook)()) {
    for (auto h : resetHooks)
        if (h == hook) return;
    resetHooks.push_back(hook);
}

void Reset() {
    std::vector<void (*)()> hooks;
    { hooks = resetHooks; }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)();
    ResetPorts();
    for (auto& v : vectors)
        v = nullptr;
    for (auto& s : softInts)
        s = nullptr;
    mainIf = true;
    handlerDepth = 0;
    handlerIf = false;
    detail::interruptFlag = &mainIf;
    deviceDepth = 0;
    idleMs = -1;
    afterAccessWork = false;
    PicReset(pic);
    ResetMemory();
}

}  // namespace bus
