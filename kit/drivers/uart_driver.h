// The kit's own serial driver: an 8250/16450 UART on the first 8259, with
// interrupt-driven reception into a ring and polled transmission under CTS
// and XON/XOFF flow control.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/bus/bus.h"

// Slots of the receive ring; it holds at most UartRingCapacity bytes so that
// head never catches up with tail from behind.
constexpr uint16_t UartRingSlots = 8193;
constexpr uint16_t UartRingCapacity = 8192;

struct UartPortEntry {
    uint16_t Base;
    uint16_t Irq;
};
// Indexed by the port number 1 to 8; entry 0 is unused.
extern const UartPortEntry UartPortTable[9];

extern uint8_t ReceiveRing[UartRingSlots];

void UartReset();
bool UartOpen(uint16_t port, int32_t rate, uint16_t customBase, uint16_t customIrq,
              uint16_t customVector, uint8_t dataBits, char parity, uint8_t stopBits);
void UartClose();
bool UartCharReady();
uint8_t UartGetChar();
inline void UartSendChar(uint8_t c);  // inline, below
// Every byte of the text as UartSendChar sends it; a line ends in LF CR.
void UartSendText(const uint8_t* text, size_t n);
void UartSendLine(const uint8_t* text, size_t n);
bool UartCarrier();
bool UartRing();
void UartPurge();
void UartHangUp();
void UartReceiveInterrupt();

// What the driver holds, for diagnostics and tests.
struct UartDriverInfo {
    bool Open;
    uint16_t Port, Base, Irq;
    uint8_t Vector;
    uint16_t Head, Tail, Count;
    bool Xoff;
    bool ReceiveHeld;  // the ring was full and the receive interrupt is off
};
UartDriverInfo UartInfo();

// How long one byte may wait for CTS and the transmit holding register; a
// wait that has lasted UartStallMs also ends at a sysop's key.
constexpr uint64_t UartSendTimeoutMs = 3000;
constexpr uint64_t UartStallMs = 250;

// --- the send's short way, inline in the caller's loop: the checks of every
// byte (CTS, THR empty, no XOFF) and the write with interrupts off. Anything
// else (closed, modem control to raise, a line that stalled, a check that
// failed) takes the long way, from the check that failed.
enum class UartHold : uint8_t { Start, Cts, Thr, Xoff };
// The base address while a byte may go the short way, 0 otherwise; kept by
// the driver's every change of the state it rests on.
extern uint16_t UartSendBase;
// The caller's XOFF, set and cleared by the receive interrupt (on the main
// line).
extern volatile bool UartXoffHeld;
void UartSendCharLong(uint8_t c, UartHold from);

inline void UartSendChar(uint8_t c) {
    constexpr uint16_t Lsr = 5, Msr = 6;
    constexpr uint8_t LsrThrEmpty = 0x20, MsrCts = 0x10;
    uint16_t b = UartSendBase;
    if (b == 0) [[unlikely]]
        return UartSendCharLong(c, UartHold::Start);
    if (!(bus::PortIn(b + Msr) & MsrCts)) [[unlikely]]
        return UartSendCharLong(c, UartHold::Cts);
    if (!(bus::PortIn(b + Lsr) & LsrThrEmpty)) [[unlikely]]
        return UartSendCharLong(c, UartHold::Thr);
    if (UartXoffHeld) [[unlikely]]
        return UartSendCharLong(c, UartHold::Xoff);
    bus::DisableInterrupts();
    bus::PortOut(b, c);
    bus::EnableInterrupts();
}
