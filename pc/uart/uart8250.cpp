// The 8250/16450 UART. Its wire is a host line: a received byte waits in RBR
// until it is read, and the line keeps the ones after it meanwhile, so none is
// lost; THR is busy while the line cannot take more.
#include "pc/uart/uart8250.h"

#include <algorithm>

#include "pc/bus/devices.h"
#include "pc/host/loop.h"
#include "pc/uart/internal.h"

namespace uart {
namespace {

// A status read that finds the transmitter still busy, or CTS off while the
// carrier holds, lets the host wait this long for a change before it
// answers: the program polls again, and no core spins meanwhile.
constexpr int BusyIdleMs = 250;
constexpr int ModemIdleMs = 10;
// What a run of UartStatusRepeats modem status reads lets the host wait.
constexpr int StatusIdleMs = 50;

uint8_t CurrentLsr(const Uart8250& u) {
    uint8_t lsr = u.lsrErrors;
    if (u.rbrFull) lsr |= LsrDataReady;
    if (!u.thrFull) lsr |= LsrThrEmpty | LsrTransmitterEmpty;
    return lsr;
}

// The interrupt identification by the chip's priorities, without its side
// effects.
uint8_t PendingInterrupt(const Uart8250& u) {
    if ((u.ier & IerLineStatus) && u.lsrErrors) return IirLineStatus;
    if ((u.ier & IerReceivedData) && u.rbrFull) return IirReceivedData;
    if ((u.ier & IerTransmitEmpty) && u.thrInterrupt) return IirTransmitEmpty;
    if ((u.ier & IerModemStatus) && (u.msr & MsrDeltas)) return IirModemStatus;
    return IirNoInterrupt;
}

static_assert(MsrCts >> 4 == MsrDeltaCts && MsrDsr >> 4 == MsrDeltaDsr &&
              MsrRi >> 4 == MsrTrailingRi && MsrDcd >> 4 == MsrDeltaDcd);

// Every register access ends here: most change nothing the output depends on.
inline void UpdateIrqOutput(Uart8250& u) {
    bool out = PendingInterrupt(u) != IirNoInterrupt && (u.mcr & McrOut2) && !(u.mcr & McrLoop);
    if (out == u.irqOut) [[likely]]
        return;
    u.irqOut = out;
    SetIrqOutput(u.irq, out);
}

// The modem inputs as the host line shows them, or, in loopback, as the
// modem control outputs drive them; changes set the delta bits.
[[gnu::always_inline]] inline void RefreshModemStatus(Uart8250& u) {
    uint8_t now = 0;
    if (u.mcr & McrLoop) {
        if (u.mcr & McrRts) now |= MsrCts;
        if (u.mcr & McrDtr) now |= MsrDsr;
        if (u.mcr & McrOut1) now |= MsrRi;
        if (u.mcr & McrOut2) now |= MsrDcd;
    } else {
        now = u.line->ModemLines();
    }
    // Each delta bit sits four below its line: CTS, DSR and DCD on any
    // change, RI on its trailing edge only.
    uint8_t was = u.msr;
    uint8_t changed =
        static_cast<uint8_t>(((was ^ now) & (MsrCts | MsrDsr | MsrDcd)) | (was & ~now & MsrRi));
    u.msr = static_cast<uint8_t>(now | (was & MsrDeltas) | (changed >> 4));
}

void ApplyFormat(Uart8250& u) {
    host::LineFormat f;
    f.bitsPerSecond = u.divisor ? ClockRate / u.divisor : 0;
    f.dataBits = static_cast<uint8_t>(5 + (u.lcr & LcrWordLength));
    f.stopBits = (u.lcr & LcrTwoStopBits) ? 2 : 1;
    if (!(u.lcr & LcrParityEnable))
        f.parity = 'N';
    else if (u.lcr & LcrStickParity)
        f.parity = (u.lcr & LcrEvenParity) ? 'S' : 'M';
    else
        f.parity = (u.lcr & LcrEvenParity) ? 'E' : 'O';
    if (u.formatApplied && f == u.applied) return;
    u.applied = f;
    u.formatApplied = true;
    u.line->Apply(f);
}

void WriteModemControl(Uart8250& u, uint8_t value) {
    uint8_t was = u.mcr;
    u.mcr = value & McrBits;
    // In loopback the outputs are cut off from the connector.
    bool looped = u.mcr & McrLoop;
    bool dtr = !looped && (u.mcr & McrDtr), wasDtr = !(was & McrLoop) && (was & McrDtr);
    bool rts = !looped && (u.mcr & McrRts), wasRts = !(was & McrLoop) && (was & McrRts);
    if (rts != wasRts) u.line->SetRts(rts);
    if (dtr != wasDtr) u.line->SetDtr(dtr);
    if ((was ^ u.mcr) & (McrLoop | McrDtr | McrRts | McrOut1 | McrOut2)) RefreshModemStatus(u);
    if ((was & McrLoop) && !looped) u.line->Pump();
}

[[gnu::always_inline]] inline void TransmitByte(Uart8250& u, uint8_t value) {
    if (u.mcr & McrLoop) {
        if (u.rbrFull) u.lsrErrors |= LsrOverrun;
        u.rbr = value;
        u.rbrFull = true;
        u.thrInterrupt = true;
        return;
    }
    // A byte written over one still waiting is lost, as on the chip; a
    // program that waits for THR empty never does it.
    // The caller recomputes the interrupt output.
    u.thr = value;
    u.thrInterrupt = false;
    u.thrFull = !u.line->Put(value);
    if (!u.thrFull) u.thrInterrupt = true;
}

[[gnu::always_inline]] inline uint8_t ReadLsr(Uart8250& u) {
    u.statusReads = 0;
    // A program that polls for its bytes takes them from here; with the
    // receive interrupt on, the loop pushes them.
    bool interrupted = (u.ier & IerReceivedData) && (u.mcr & McrOut2);
    if (!u.rbrFull && !(u.mcr & McrLoop) && !interrupted) u.line->Pump();
    // Only a program that polls LSR waits here: its access before was this
    // read too. One that tries a byte once between other accesses (a send
    // that has given up on a stalled line) is not held up for each.
    bool polling = u.busyPolled;
    u.busyPolled = false;
    if (u.thrFull) {
        UartTransmit(u);
        if (u.thrFull) {
            if (polling) bus::RequestIdle(BusyIdleMs);
            u.busyPolled = true;
        }
    }
    uint8_t value = CurrentLsr(u);
    if (u.lsrErrors) {
        u.lsrErrors = 0;
        UpdateIrqOutput(u);
    }
    return value;
}

[[gnu::always_inline]] inline uint8_t ReadMsr(Uart8250& u) {
    u.busyPolled = false;
    RefreshModemStatus(u);
    uint8_t value = u.msr;
    if ((value & (MsrCts | MsrDcd)) == MsrDcd) bus::RequestIdle(ModemIdleMs);
    // A turn breaks the run.
    if (u.statusTurn != host::Turns()) {
        u.statusTurn = host::Turns();
        u.statusReads = 0;
    }
    if ((value & MsrDcd) && ++u.statusReads >= UartStatusRepeats) {
        u.statusReads = 0;
        bus::RequestIdle(StatusIdleMs);
    }
    u.msr &= ~MsrDeltas;
    // Only the modem status interrupt looks at MSR.
    if (u.ier & IerModemStatus) UpdateIrqOutput(u);
    return value;
}

[[gnu::always_inline]] inline void WriteData(Uart8250& u, uint8_t value) {
    u.statusReads = 0;
    u.busyPolled = false;
    if (u.lcr & LcrDlab) {
        u.divisor = (u.divisor & 0xFF00) | value;
        return;
    }
    TransmitByte(u, value);
    // A write moves the THR-empty interrupt, or in loopback RBR.
    if (u.ier & (IerTransmitEmpty | IerReceivedData | IerLineStatus)) UpdateIrqOutput(u);
}

}  // namespace

void UartReset(Uart8250& u, uint8_t mcr) {
    u.rbr = u.thr = 0;
    u.rbrFull = u.thrFull = false;
    u.thrInterrupt = false;
    u.ier = 0;
    u.lcr = 0;
    u.mcr = mcr;
    u.lsrErrors = 0;
    u.scratch = 0;
    u.divisor = 0;
    u.msr = 0;
    u.opened = false;
    u.formatApplied = false;
    u.statusReads = 0;
    u.busyPolled = false;
    if (u.line) {
        RefreshModemStatus(u);
        u.msr &= ~MsrDeltas;
    }
    UartUpdateIrq(u);
}

uint8_t UartReadRegister(Uart8250& u, uint16_t offset) {
    uint8_t value = 0xFF;
    if (offset != RegMsr) u.statusReads = 0;
    if (offset != RegLsr) u.busyPolled = false;
    switch (offset) {
        case RegData:
            if (u.lcr & LcrDlab) {
                value = u.divisor & 0xFF;
                break;
            }
            value = u.rbr;
            if (u.rbrFull) {
                u.rbrFull = false;
                // The line falls here and rises again when the next byte is
                // already waiting, so the 8259 sees a new edge for it.
                UartUpdateIrq(u);
                if (!(u.mcr & McrLoop)) u.line->Pump();
            }
            break;
        case RegIer:
            value = (u.lcr & LcrDlab) ? u.divisor >> 8 : u.ier;
            break;
        case RegIir:
            if (u.ier & IerModemStatus) RefreshModemStatus(u);
            value = PendingInterrupt(u);
            if (value == IirTransmitEmpty) u.thrInterrupt = false;
            break;
        case RegLcr:
            value = u.lcr;
            break;
        case RegMcr:
            value = u.mcr;
            break;
        case RegLsr:
            return ReadLsr(u);
        case RegMsr:
            return ReadMsr(u);
        case RegScratch:
            value = u.scratch;
            break;
    }
    UpdateIrqOutput(u);
    return value;
}

void UartWriteRegister(Uart8250& u, uint16_t offset, uint8_t value) {
    if (offset == RegData) return WriteData(u, value);
    u.statusReads = 0;
    u.busyPolled = false;
    switch (offset) {
        case RegIer:
            if (u.lcr & LcrDlab) {
                u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
            } else {
                uint8_t was = u.ier;
                u.ier = value & 0x0F;
                // Enabling the THR-empty interrupt while THR is empty asks at once.
                if ((u.ier & ~was & IerTransmitEmpty) && !u.thrFull) u.thrInterrupt = true;
                if ((u.ier & ~was & IerReceivedData) && !(u.mcr & McrLoop)) u.line->Pump();
            }
            break;
        case RegLcr:
            u.lcr = value;
            // The divisor counts once the latch is closed again.
            if (!(u.lcr & LcrDlab)) ApplyFormat(u);
            break;
        case RegMcr:
            WriteModemControl(u, value);
            break;
        case RegScratch:
            u.scratch = value;
            break;
        default:  // LSR and MSR are read-only; IIR has no write side on this chip
            break;
    }
    UpdateIrqOutput(u);
}

void UartFeed(Uart8250& u) {
    if (u.fed) return;
    u.fed = true;
    u.line->SetSink(&u);
}

void UartFirstUse(Uart8250& u) {
    u.opened = true;
    u.line->Open();
    UartFeed(u);
}

uint8_t UartLsrPort(void* chip, uint16_t) {
    auto& u = *static_cast<Uart8250*>(chip);
    if (!u.fed) [[unlikely]]
        UartFeed(u);
    return ReadLsr(u);
}

uint8_t UartMsrPort(void* chip, uint16_t) {
    return ReadMsr(*static_cast<Uart8250*>(chip));
}

void UartDataPort(void* chip, uint16_t, uint8_t value) {
    auto& u = *static_cast<Uart8250*>(chip);
    if (!u.opened) [[unlikely]]
        UartFirstUse(u);
    WriteData(u, value);
}

size_t Uart8250::Room() {
    return rbrFull || (mcr & McrLoop) ? 0 : 1;
}

void Uart8250::Take(const uint8_t* data, size_t n) {
    if (n == 0 || rbrFull) return;
    rbr = data[0];
    rbrFull = true;
    UartUpdateIrq(*this);
}

void UartTransmit(Uart8250& u) {
    if (!u.thrFull) return;
    if (u.line->Put(u.thr)) {
        u.thrFull = false;
        u.thrInterrupt = true;
    }
    UartUpdateIrq(u);
}

void UartPollModem(Uart8250& u) {
    RefreshModemStatus(u);
    UartUpdateIrq(u);
}

void UartUpdateIrq(Uart8250& u) {
    UpdateIrqOutput(u);
}

}  // namespace uart
