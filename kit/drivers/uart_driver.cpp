// The kit's UART driver. The receive interrupt and the main line share only
// the ring, its count, the XOFF flag and the "reception held" flag; every
// other field belongs to the main line. The interrupt runs on the main line
// too, between two of its steps (at the end of a port access, or when it
// enables interrupts), so the XOFF flag that the send checks for every byte
// is a plain one: it can have changed only across such a call.
#include "kit/drivers/uart_driver.h"

#include <algorithm>

#include "kit/records/records.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"

const UartPortEntry UartPortTable[9] = {
    {0, 0},      {0x3F8, 4},  {0x2F8, 3},  {0x3E8, 4},  {0x2E8, 3},
    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

uint8_t ReceiveRing[UartRingSlots];
uint16_t UartSendBase = 0;
volatile bool UartXoffHeld = false;

namespace {

// Register offsets from the base address.
constexpr uint16_t RegData = 0;  // receive buffer / transmit holding; divisor low with DLAB
constexpr uint16_t RegIer = 1;   // interrupt enable; divisor high with DLAB
constexpr uint16_t RegLcr = 3;
constexpr uint16_t RegMcr = 4;
constexpr uint16_t RegLsr = 5;
constexpr uint16_t RegMsr = 6;

constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t LcrParityOdd = 0x08;
constexpr uint8_t LcrParityEven = 0x18;
constexpr uint8_t LcrTwoStopBits = 0x04;
constexpr uint8_t LcrSevenBits = 0x02;
constexpr uint8_t LcrEightBits = 0x03;
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut2 = 0x08;
constexpr uint8_t LsrThrEmpty = 0x20;
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrRing = 0x40;
constexpr uint8_t MsrCarrier = 0x80;

constexpr uint16_t PicCommand = 0x20;
constexpr uint16_t PicMask = 0x21;
constexpr uint8_t PicEndOfInterrupt = 0x20;

constexpr uint8_t Xon = 17;
constexpr uint8_t Xoff = 19;

constexpr uint32_t ClockRate = 115200;
constexpr int CarrierReads = 1000;

struct DriverState {
    bool open = false;
    uint16_t port = 0;
    uint16_t irq = 0;
    uint8_t vector = 0;
    bus::IntHandler savedVector = nullptr;
    uint8_t savedLineControl = 0;
    uint8_t savedMask = 0;
    uint8_t savedInterruptEnable = 0;
    // A send that ran out of time marks the line stalled: later bytes are
    // tried once instead of each waiting out the limit again.
    bool sendStalled = false;
    // Modem control holds DTR, RTS and OUT2 as the send wrote them: only the
    // driver writes that register, so it is written again only after the
    // driver itself changed it (open, hang-up).
    bool modemControlUp = false;
};

DriverState state;

// Read by the interrupt handler, written only by the main line while the
// handler cannot run (closed, or interrupts disabled).
volatile uint16_t base = 0;

// The ring, shared with the receive interrupt's handler, which runs between
// two of the program's steps: volatile, as a DOS program keeps what its
// handler writes, so that every look reads it again.
volatile uint16_t head = 0;
volatile uint16_t tail = 0;
volatile uint16_t count = 0;
volatile bool receiveHeld = false;

uint16_t Base() {
    return base;
}

// The mask bit of the IRQ line; lines of the second controller are not
// handled, so they get none.
uint8_t IrqBit(uint16_t irq) {
    return irq < 8 ? static_cast<uint8_t>(1u << irq) : 0;
}

uint8_t LineControlFor(uint8_t dataBits, char parity, uint8_t stopBits) {
    uint8_t lcr = 0;
    if (parity == 'E')
        lcr += LcrParityEven;
    else if (parity == 'O')
        lcr += LcrParityOdd;
    if (stopBits == 2) lcr += LcrTwoStopBits;
    lcr += dataBits == 7 ? LcrSevenBits : LcrEightBits;
    return lcr;
}

uint16_t DivisorFor(int32_t rate) {
    // A rate above the UART's clock or a nonsensical one would give divisor 0,
    // which the chip reads as 65536; run at the fastest speed instead.
    if (rate <= 0) return 1;
    return static_cast<uint16_t>(std::clamp<uint32_t>(ClockRate / rate, 1, 0xFFFF));
}

// Turns the receive interrupt on again once the main line has made room in a
// ring that the handler found full; the UART then interrupts for its byte.
void ResumeReception() {
    if (!state.open) return;
    if (receiveHeld && count < UartRingCapacity) {
        receiveHeld = false;
        bus::PortOut(Base() + RegIer, IerReceivedData);
    }
}

uint8_t TakeByte() {
    uint16_t t = tail;
    uint8_t c = ReceiveRing[t];
    tail = t == UartRingSlots - 1 ? 0 : t + 1;
    count = static_cast<uint16_t>(count - 1);
    return c;
}

// Waits, after a read found a modem status or line status bit clear, until
// it is set or the deadline has passed, or until a sysop's key once the wait
// has lasted UartStallMs: the key is acted on at the door's next key wait,
// which a stalled line would keep it from. The clock is read only here: most
// bytes never wait, and a clock read per byte costs a good part of the line's
// speed. The bus lets the host wait for a change between two reads, so this
// costs no CPU.
bool WaitFor(uint16_t reg, uint8_t bit, uint64_t& deadline) {
    do {
        if (state.sendStalled) return false;
        uint64_t now = timer::Milliseconds();
        if (deadline == 0) {
            deadline = now + UartSendTimeoutMs;
        } else if (now >= deadline) {
            return false;
        } else if (now + UartSendTimeoutMs - deadline >= UartStallMs && crt::KeyPressed()) {
            return false;
        }
    } while (!(bus::PortIn(Base() + reg) & bit));
    return true;
}

// XOFF holds the byte for as long as the caller's carrier and time last (a
// caller may pause the screen to read it), without spinning: the slice is
// given back until a byte arrives (the XON), a key or a new minute. A
// sysop's key or the time running out gives up, so that the key wait acts
// on them.
bool WaitForXon() {
    while (UartXoffHeld && UartCarrier()) {
        if (state.sendStalled || TimeUsedUp() || crt::KeyPressed()) return false;
        crt::ReleaseTimeSlice();
    }
    return true;
}

// The send's waits, from the first check that failed; false when the byte
// is to be dropped.
bool WaitToSend(UartHold from) {
    uint64_t deadline = 0;  // set by the first wait
    uint16_t b = Base();
    if (from == UartHold::Cts) {
        if (!WaitFor(RegMsr, MsrCts, deadline)) return false;
        if (!(bus::PortIn(b + RegLsr) & LsrThrEmpty)) from = UartHold::Thr;
    }
    if (from == UartHold::Thr && !WaitFor(RegLsr, LsrThrEmpty, deadline)) return false;
    return WaitForXon();
}

// The short way is open while the driver is open, modem control is raised
// and the line has not stalled.
void UpdateSendBase() {
    UartSendBase = state.open && state.modemControlUp && !state.sendStalled ? Base() : 0;
}

void UartExitProc() {
    UartClose();
}

}  // namespace

void UartReset() {
    if (state.open) UartClose();
    state = DriverState{};
    UpdateSendBase();
    base = 0;
    head = 0;
    tail = 0;
    count = 0;
    UartXoffHeld = false;
    receiveHeld = false;
}

bool UartOpen(uint16_t port, int32_t rate, uint16_t customBase, uint16_t customIrq,
              uint16_t customVector, uint8_t dataBits, char parity, uint8_t stopBits) {
    if (state.open) UartClose();

    uint16_t portBase = 0;
    uint16_t irq = 0;
    if (port >= 1 && port <= 8) {
        portBase = UartPortTable[port].Base;
        irq = UartPortTable[port].Irq;
    }
    uint8_t vector = static_cast<uint8_t>(irq + 8);
    if (customIrq != 0) {
        irq = customIrq;
        portBase = customBase;
        vector = static_cast<uint8_t>(customVector);
    }
    state.port = port;
    state.irq = irq;
    state.vector = vector;
    base = portBase;

    state.savedLineControl = bus::PortIn(portBase + RegLcr);
    bus::PortOut(portBase + RegLcr, LineControlFor(dataBits, parity, stopBits));

    state.savedVector = bus::GetIntVec(vector);
    bus::SetIntVec(vector, UartReceiveInterrupt);

    // Interrupts stay off until the divisor latch is deselected again, so the
    // handler never reads the latch as if it were the receive buffer.
    bus::DisableInterrupts();
    bus::PortOut(portBase + RegLcr, bus::PortIn(portBase + RegLcr) & ~LcrDlab);
    bus::PortIn(portBase + RegLsr);
    bus::PortIn(portBase + RegData);
    state.savedMask = bus::PortIn(PicMask);
    bus::PortOut(PicMask, state.savedMask & ~IrqBit(irq));
    state.savedInterruptEnable = bus::PortIn(portBase + RegIer);
    bus::PortOut(portBase + RegIer, IerReceivedData);
    bus::PortOut(portBase + RegMcr, bus::PortIn(portBase + RegMcr) | McrOut2);

    uint16_t divisor = DivisorFor(rate);
    bus::PortOut(portBase + RegLcr, bus::PortIn(portBase + RegLcr) | LcrDlab);
    bus::PortOut(portBase + RegData, divisor & 0xFF);
    bus::PortOut(portBase + RegIer, divisor >> 8);
    bus::PortOut(portBase + RegLcr, bus::PortIn(portBase + RegLcr) & ~LcrDlab);
    bus::EnableInterrupts();

    state.open = true;
    state.sendStalled = false;
    state.modemControlUp = false;
    UpdateSendBase();
    receiveHeld = false;
    // A run-time error ends the program without the kit's closing; the
    // vector and the controller state must still be given back.
    dos::AddExitProc(UartExitProc);
    return true;
}

void UartClose() {
    if (!state.open) return;
    uint16_t b = Base();
    bus::DisableInterrupts();
    bus::PortOut(b + RegIer, state.savedInterruptEnable);
    bus::PortOut(b + RegLcr, state.savedLineControl);
    bus::PortOut(PicMask, state.savedMask);
    bus::EnableInterrupts();
    bus::SetIntVec(state.vector, state.savedVector);
    state.open = false;
    UpdateSendBase();
    receiveHeld = false;
    dos::RemoveExitProc(UartExitProc);
}

bool UartCharReady() {
    ResumeReception();
    return count != 0;
}

uint8_t UartGetChar() {
    if (count == 0) return 0;
    uint8_t c = TakeByte();
    ResumeReception();
    return c;
}

void UartPurge() {
    while (count != 0)
        TakeByte();
    ResumeReception();
}

void UartSendCharLong(uint8_t c, UartHold from) {
    if (!state.open) return;
    uint16_t b = Base();
    if (from == UartHold::Start) {
        if (!state.modemControlUp) {
            bus::PortOut(b + RegMcr, McrDtr | McrRts | McrOut2);
            state.modemControlUp = true;
        }
        if (!(bus::PortIn(b + RegMsr) & MsrCts))
            from = UartHold::Cts;
        else if (!(bus::PortIn(b + RegLsr) & LsrThrEmpty))
            from = UartHold::Thr;
        else if (UartXoffHeld)
            from = UartHold::Xoff;
    }
    // Neither the modem nor the chip nor the caller takes the byte: drop it
    // rather than hang the door on a dead line.
    bool ready = from == UartHold::Start || WaitToSend(from);
    state.sendStalled = !ready;
    UpdateSendBase();
    if (!ready) return;
    bus::DisableInterrupts();
    bus::PortOut(b + RegData, c);
    bus::EnableInterrupts();
}

void UartSendLine(const uint8_t* text, size_t n) {
    UartSendText(text, n);
    UartSendChar(10);
    UartSendChar(13);
}

void UartSendText(const uint8_t* text, size_t n) {
    for (const uint8_t* end = text + n; text != end; ++text)
        UartSendChar(*text);
}

bool UartCarrier() {
    if (!state.open) return false;
    uint16_t msr = Base() + RegMsr;
    for (int i = 0; i < CarrierReads; ++i) {
        if (bus::PortIn(msr) & MsrCarrier) return true;
    }
    return false;
}

bool UartRing() {
    if (!state.open) return false;
    return bus::PortIn(Base() + RegMsr) & MsrRing;
}

void UartHangUp() {
    if (!state.open) return;
    uint16_t mcr = Base() + RegMcr;
    state.modemControlUp = false;
    UpdateSendBase();
    bus::PortOut(mcr, 0x00);
    crt::Delay(1000);
    bus::PortOut(mcr, McrDtr | McrRts);
}

void UartReceiveInterrupt() {
    // The 8259 holds this line back until the end of interrupt; others may nest.
    bus::EnableInterrupts();
    uint16_t b = Base();
    if (count < UartRingCapacity) {
        uint8_t c = bus::PortIn(b + RegData);
        if (c == Xoff) {
            UartXoffHeld = true;
        } else if (c == Xon) {
            UartXoffHeld = false;
        } else {
            UartXoffHeld = false;
            uint16_t h = head;
            ReceiveRing[h] = c;
            head = h == UartRingSlots - 1 ? 0 : h + 1;
            count = static_cast<uint16_t>(count + 1);
        }
    } else {
        // Full: the byte stays in the UART (and the line behind it) until the
        // main line has made room and turns this interrupt on again.
        bus::PortOut(b + RegIer, 0);
        receiveHeld = true;
    }
    bus::DisableInterrupts();
    bus::PortOut(PicCommand, PicEndOfInterrupt);
}

UartDriverInfo UartInfo() {
    return UartDriverInfo{state.open, state.port, Base(), state.irq,    state.vector,
                          head,       tail,       count,  UartXoffHeld, receiveHeld};
}
