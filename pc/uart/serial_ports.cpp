// The serial ports on the bus: register access, the shared IRQ lines, and the
// hand-over of each port's host line to its chip once the program uses it.
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/bus/devices.h"
#include "pc/host/loop.h"
#include "pc/uart/internal.h"
#include "pc/uart/uart.h"
#include "pc/uart/uart8250.h"

namespace uart {
namespace {

std::vector<std::unique_ptr<Uart8250>> chips;

int irqDrivers[16];

int unwiredPort = 0;  // a standard port (from 1) used without a host end

// An empty connector: no modem lines, nothing arrives, what is sent is lost.
class NoLine : public host::Line {
  public:
    explicit NoLine(uint16_t base) : base_(base) {}
    // The program has begun to use the port: the sysop is told which
    // DOS_COMn it lacks.
    void Open() override {
        for (int n = 1; n <= 8; ++n) {
            if (StandardPorts[n].base == base_ && unwiredPort == 0) unwiredPort = n;
        }
    }
    void Pump() override {}
    size_t Write(const uint8_t*, size_t n) override { return n; }
    bool Flush() override { return true; }
    host::ModemStatus ReadStatus() override { return {}; }
    void SetDtr(bool) override {}
    void SetRts(bool) override {}
    void Apply(const host::LineFormat&) override {}

  private:
    uint16_t base_;
};

uint8_t ReadPort(void* state, uint16_t port) {
    auto& u = *static_cast<Uart8250*>(state);
    uint16_t offset = port - u.base;
    // A program that only polls takes its bytes from here.
    if (!u.fed && (offset == RegData || offset == RegLsr)) UartFeed(u);
    return UartReadRegister(u, offset);
}

void WritePort(void* state, uint16_t port, uint8_t value) {
    auto& u = *static_cast<Uart8250*>(state);
    if (!u.opened) [[unlikely]]
        UartFirstUse(u);
    UartWriteRegister(u, port - u.base, value);
}

void MapChip(Uart8250* u) {
    bus::MapPorts(u->base, RegisterCount, bus::PortDevice{u, ReadPort, WritePort});
    // The registers of a driver's every byte have functions of their own.
    bus::MapPorts(u->base + RegData, 1, bus::PortDevice{u, ReadPort, UartDataPort});
    bus::MapPorts(u->base + RegLsr, 1, bus::PortDevice{u, UartLsrPort, WritePort});
    bus::MapPorts(u->base + RegMsr, 1, bus::PortDevice{u, UartMsrPort, WritePort});
}

// Modem status interrupts have no descriptor to wait on: the lines are
// looked at after every turn of the loop.
void PollModems() {
    for (auto& c : chips)
        if (c->ier & IerModemStatus) UartPollModem(*c);
}

void Detach(Uart8250& u) {
    if (u.irqOut) SetIrqOutput(u.irq, false);
    u.irqOut = false;
    if (u.fed) u.line->SetSink(nullptr);
}

}  // namespace

void SetIrqOutput(int irq, bool on) {
    if (irq < 0 || irq > 15) return;
    if (on ? irqDrivers[irq]++ == 0 : --irqDrivers[irq] == 0) {
        if (on)
            bus::RaiseIrq(irq);
        else
            bus::LowerIrq(irq);
    }
}

void Attach(uint16_t base, int irq, std::shared_ptr<host::Line> line, uint8_t modemControl) {
    bus::AddResetHook(Reset);
    host::AddAfterTurnHook(PollModems);
    auto chip = std::make_unique<Uart8250>();
    chip->base = base;
    chip->irq = irq;
    chip->line = line ? std::move(line) : std::make_shared<NoLine>(base);
    UartReset(*chip, modemControl);
    Uart8250* raw = chip.get();
    {
        for (auto it = chips.begin(); it != chips.end(); ++it) {
            if ((*it)->base != base) continue;
            Detach(**it);
            chips.erase(it);
            break;
        }
        chips.push_back(std::move(chip));
    }
    MapChip(raw);
}

void PowerOn() {
    for (int n = 1; n <= 8; ++n) {
        std::shared_ptr<host::Line> line = host::ComLine(n);
        Attach(StandardPorts[n].base, StandardPorts[n].irq, line, line ? McrDtr | McrRts : 0);
    }
}

void Settle() {
    // A turn pushes what has arrived and runs the interrupts it raises; the
    // next turn finds nothing more once every byte has been taken in.
    for (int round = 0; round < 1000000; ++round) {
        if (!(host::Poll() & host::EndInput)) break;
    }
    bus::Settle();
}

int PortWithoutHostEnd() {
    return unwiredPort;
}

void Reset() {
    unwiredPort = 0;
    std::vector<std::unique_ptr<Uart8250>> gone;
    {
        for (auto& c : chips) {
            bus::UnmapPorts(c->base, RegisterCount);
            Detach(*c);
        }
        gone.swap(chips);
    }
    for (int irq = 0; irq < 16; ++irq) {
        if (irqDrivers[irq] > 0) bus::LowerIrq(irq);
        irqDrivers[irq] = 0;
    }
}

}  // namespace uart
