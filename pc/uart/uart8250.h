// The 8250/16450 UART: its registers, and the wire that a host line stands in
// for. The chip lives on the main line: the program's register accesses and
// the event loop's pushes of received bytes all happen there.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/host/line/line.h"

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

static_assert(host::ModemCts == MsrCts && host::ModemDsr == MsrDsr && host::ModemRing == MsrRi &&
              host::ModemCarrier == MsrDcd);

// The chip takes received bytes from its line one at a time, into RBR. Its
// registers are all its state: every read and write goes through the
// register functions below, which work out the answer from them.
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
    int statusReads = 0;  // modem status reads in a row (see UartReadRegister)
    unsigned long statusTurn = 0;
    bool busyPolled = false;  // the last access was an LSR read that found THR full
    bool formatApplied = false;
    host::LineFormat applied;
};

// Power-on state; mcr is what the modem control register holds (the BBS may
// have left DTR and RTS up for the call).
void UartReset(Uart8250& u, uint8_t mcr);
uint8_t UartReadRegister(Uart8250& u, uint16_t offset);
void UartWriteRegister(Uart8250& u, uint16_t offset, uint8_t value);
// The program has begun to use the port: its first register write tells
// the line (a tcp: line answers when the door first sends), and from then
// on, or from its first read of RBR or LSR, the line brings what arrives to
// this chip.
void UartFirstUse(Uart8250& u);
void UartFeed(Uart8250& u);
// The bus's functions (chip, port) for the registers that a driver reads or
// writes for every byte it sends: LSR, MSR and THR. They do what the
// register functions above do for those registers.
uint8_t UartLsrPort(void* chip, uint16_t port);
uint8_t UartMsrPort(void* chip, uint16_t port);
void UartDataPort(void* chip, uint16_t port, uint8_t value);

// Recomputes the interrupt output (the IRQ line behind OUT2); called at the
// end of every path that may change it.
void UartUpdateIrq(Uart8250& u);
// The wire: hands THR's byte to the host line when it takes it.
void UartTransmit(Uart8250& u);
// The wire: looks at the host line's modem lines (for the modem status
// interrupt, which no register read may be waiting to trigger).
void UartPollModem(Uart8250& u);

}  // namespace uart
