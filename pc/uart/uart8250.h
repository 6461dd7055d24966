// The 8250/16450 UART: its registers, and the wire that a host line stands in
// for. The chip lives on the main line: the program's register accesses and
// the event loop's pushes of received bytes all happen there.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/bus/devices.h"
#include "pc/host/line/line.h"
#include "pc/host/loop.h"

namespace uart {

// Register offsets from the base address.
constexpr uint16_t RegData = 0;  // RBR on read, THR on write; divisor low while DLAB
constexpr uint16_t RegIer = 1;   // divisor high while DLAB
constexpr uint16_t RegIir = 2;
constexpr uint16_t RegLcr = 3;
constexpr uint16_t RegMcr = 4;
constexpr uint16_t RegLsr = 5;
constexpr uint16_t RegMsr = 6;
constexpr uint16_t RegScratch = 7;
constexpr uint16_t RegisterCount = 8;

constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t IerTransmitEmpty = 0x02;
constexpr uint8_t IerLineStatus = 0x04;
constexpr uint8_t IerModemStatus = 0x08;

constexpr uint8_t IirNoInterrupt = 0x01;
constexpr uint8_t IirModemStatus = 0x00;
constexpr uint8_t IirTransmitEmpty = 0x02;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirLineStatus = 0x06;

constexpr uint8_t LcrWordLength = 0x03;  // 0: 5 bits ... 3: 8 bits
constexpr uint8_t LcrTwoStopBits = 0x04;
constexpr uint8_t LcrParityEnable = 0x08;
constexpr uint8_t LcrEvenParity = 0x10;
constexpr uint8_t LcrStickParity = 0x20;
constexpr uint8_t LcrBreak = 0x40;
constexpr uint8_t LcrDlab = 0x80;

constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut1 = 0x04;
constexpr uint8_t McrOut2 = 0x08;
constexpr uint8_t McrLoop = 0x10;
constexpr uint8_t McrBits = McrDtr | McrRts | McrOut1 | McrOut2 | McrLoop;

constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrOverrun = 0x02;
constexpr uint8_t LsrParityError = 0x04;
constexpr uint8_t LsrFramingError = 0x08;
constexpr uint8_t LsrBreak = 0x10;
constexpr uint8_t LsrThrEmpty = 0x20;
constexpr uint8_t LsrTransmitterEmpty = 0x40;
constexpr uint8_t LsrErrors = LsrOverrun | LsrParityError | LsrFramingError | LsrBreak;

constexpr uint8_t MsrDeltaCts = 0x01;
constexpr uint8_t MsrDeltaDsr = 0x02;
constexpr uint8_t MsrTrailingRi = 0x04;
constexpr uint8_t MsrDeltaDcd = 0x08;
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrDsr = 0x20;
constexpr uint8_t MsrRi = 0x40;
constexpr uint8_t MsrDcd = 0x80;
constexpr uint8_t MsrDeltas = 0x0F;

// The PC's 1.8432 MHz crystal: divisor 1 is 115200 bit/s.
constexpr uint32_t ClockRate = 115200;

// A program that reads only the modem status, again and again, while the
// carrier holds, waits for something outside it (the caller's XON): after
// this many reads with no other register access and no turn of the host's
// loop, a read lets the host wait for it.
constexpr int UartStatusRepeats = 16;
// MSR reads the bus answers from its latch, at most, for a program that did
// more than read MSR since its last read through the function (it sends):
// a text's runs go on through them, and a program that then only spins
// waits after at most this many reads more.
constexpr unsigned UartSendingMsrReads = 4096;

// The chip takes received bytes from its line one at a time, into RBR.
struct Uart8250 : host::LineSink {
    size_t Room() override;
    void Take(const uint8_t* data, size_t n) override;

    uint16_t base = 0;
    int irq = 0;
    std::shared_ptr<host::Line> line;

    uint8_t rbr = 0;
    bool rbrFull = false;
    uint8_t thr = 0;            // the byte the line has not taken yet (while thrFull)
    bool thrFull = false;       // the host line has not taken THR's byte yet
    bool thrInterrupt = false;  // THR-empty interrupt pending until IIR read or THR write
    uint8_t ier = 0;
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint8_t lsrErrors = 0;
    uint8_t msr = 0;
    uint8_t scratch = 0;
    uint16_t divisor = 0;

    bool irqOut = false;
    bool opened = false;  // the program has written a register: the line was told
    bool fed = false;     // the line brings what arrives to this chip
    int statusReads = 0;  // modem status reads in a row (see UartReadMsr)
    unsigned long statusTurn = 0;
    unsigned long statusLatched = 0;  // bus::LatchedReads() when the run began
    // What the inline register answers rest on, kept by every path that
    // changes the registers behind them: MSR can be read without a side
    // effect (no loopback, no delta, CTS and carrier up), and THR goes
    // straight to the line (no divisor latch, no loopback).
    bool msrSteady = false;
    bool thrDirect = false;
    // An LSR read with RBR empty pulls from the line: the program polls for
    // its bytes (the receive interrupt cannot reach the 8259).
    bool pullsAtLsr = true;
    // LSR as a read answers it while the read has no effect (line fed, THR
    // empty, no error, nothing to pull); the bus answers from here meanwhile.
    uint8_t lsrLatch = 0;
    bool lsrLatched = false;
    // THR's write only stores the byte on the line (THR direct and empty, no
    // THR-empty interrupt enabled): the bus stores it into the line's staging
    // area while that has room. What the chip would note of such a write
    // cannot be seen while it holds (thr and thrInterrupt matter only with
    // THR full or its interrupt enabled, which ends it first), and the line's
    // epoch tells a run of modem status reads that the program wrote.
    bus::StoreLatch thrStore;
    bool thrLatched = false;
    // MSR's read has no effect (steady, no modem status interrupt): the bus
    // answers up to msrLeft reads from msr, msrGiven when the read function
    // armed it last; that function counts them (see UartReadMsrPort).
    unsigned msrLeft = 0;
    unsigned msrGiven = 0;
    uint32_t msrEpoch = 0;  // the line's epoch after the last read through the function
    bool msrLatched = false;
    bool formatApplied = false;
    host::LineFormat applied;
};

// Power-on state; mcr is what the modem control register holds (the BBS may
// have left DTR and RTS up for the call).
void UartReset(Uart8250& u, uint8_t mcr);
uint8_t UartReadRegister(Uart8250& u, uint16_t offset);
void UartWriteRegister(Uart8250& u, uint16_t offset, uint8_t value);

// The registers that a driver touches for every byte it sends each have an
// inline answer for the common case, and the bus calls them directly; the
// rest goes through the register functions above.

inline uint8_t UartReadLsr(Uart8250& u) {
    // With THR empty and no error to clear, the answer needs only what has
    // arrived.
    if (!u.thrFull && u.lsrErrors == 0) [[likely]] {
        u.statusReads = 0;
        if (!u.rbrFull && u.pullsAtLsr) u.line->Pump();
        return static_cast<uint8_t>((u.rbrFull ? LsrDataReady : 0) | LsrThrEmpty |
                                    LsrTransmitterEmpty);
    }
    return UartReadRegister(u, RegLsr);
}

static_assert(host::ModemCts == MsrCts && host::ModemDsr == MsrDsr && host::ModemRing == MsrRi &&
              host::ModemCarrier == MsrDcd);

inline uint8_t UartReadMsr(Uart8250& u) {
    // With CTS and the carrier up, no delta to clear and nothing moved on
    // the line, the register stays as it is. Every UartStatusRepeats-th read
    // of a run goes the whole way, which looks at the loop's turns and
    // brings the wait.
    if (u.msrSteady && u.statusReads < UartStatusRepeats - 1 && u.line->ModemLines() == u.msr)
        [[likely]] {
        ++u.statusReads;
        return u.msr;
    }
    return UartReadRegister(u, RegMsr);
}

inline uint8_t UartRead(Uart8250& u, uint16_t offset) {
    if (offset == RegLsr) return UartReadLsr(u);
    if (offset == RegMsr) return UartReadMsr(u);
    return UartReadRegister(u, offset);
}

// Recomputes the interrupt output (the IRQ line behind OUT2); called at the
// end of every path that may change it.
void UartUpdateIrq(Uart8250& u);
// Recomputes the latches on the bus (LSR's read, THR's write, MSR's read);
// called wherever what they rest on moves.
void UartLatch(Uart8250& u);
// MSR's read function: catches up with the reads that the bus answered from
// the latch, reads, and arms the latch for the rest of the run.
uint8_t UartReadMsrPort(Uart8250& u);
// Ends the latched MSR reads until the next read through the function (a
// turn of the loop or a hand-off of the staging area may have brought a new
// reading of the modem lines); the reads so far count as the line's asks.
void UartStopMsr(Uart8250& u);

inline void UartWriteData(Uart8250& u, uint8_t value) {
    // THR: the byte goes to the line; only the THR-empty interrupt can move.
    if (u.thrDirect) [[likely]] {
        u.statusReads = 0;
        u.thr = value;
        bool taken = u.line->Put(value);
        if (taken && !u.thrFull) [[likely]] {
            u.thrInterrupt = true;
        } else {
            u.thrFull = !taken;
            u.thrInterrupt = taken;
            UartLatch(u);
        }
        if (u.ier & IerTransmitEmpty) UartUpdateIrq(u);
        return;
    }
    UartWriteRegister(u, RegData, value);
}

inline void UartWriteMcr(Uart8250& u, uint8_t value) {
    // A write of what the register holds changes nothing.
    if ((value & McrBits) == u.mcr) {
        u.statusReads = 0;
        return;
    }
    UartWriteRegister(u, RegMcr, value);
}

inline void UartWrite(Uart8250& u, uint16_t offset, uint8_t value) {
    if (offset == RegData) return UartWriteData(u, value);
    if (offset == RegMcr) return UartWriteMcr(u, value);
    UartWriteRegister(u, offset, value);
}

// The wire: hands THR's byte to the host line when it takes it.
void UartTransmit(Uart8250& u);
// The wire: looks at the host line's modem lines (for the modem status
// interrupt, which no register read may be waiting to trigger).
void UartPollModem(Uart8250& u);

}  // namespace uart
