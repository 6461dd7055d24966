// The serial ports on the bus: register access, the shared IRQ lines, and the
// hand-over of each port's host line to its chip once the program uses it.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "pc/bus/devices.h"
#include "pc/host/loop.h"
#include "pc/uart/internal.h"
#include "pc/uart/uart.h"
#include "pc/uart/uart8250.h"

namespace uart {
namespace {

std::mutex chipsLock;
std::vector<std::unique_ptr<Uart8250>> chips;

int irqDrivers[16];

std::atomic<int> unwiredPort{0};  // a standard port (from 1) used without a host end

// An empty connector: no modem lines, nothing arrives, what is sent is lost.
class NoLine : public host::Line {
  public:
    explicit NoLine(uint16_t base) : base_(base) {}
    // The program has begun to use the port: the sysop is told which
    // DOS_COMn it lacks.
    void Open() override {
        for (int n = 1; n <= 8; ++n) {
            int none = 0;
            if (StandardPorts[n].base == base_) unwiredPort.compare_exchange_strong(none, n);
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

// The program has begun to use the port (its first register write): the
// line is told (a tcp: line answers when the door first sends) and brings
// what arrives to this chip from now on.
void Feed(Uart8250& u) {
    if (u.fed) return;
    u.fed = true;
    u.line->SetSink(&u);
    UartLatch(u);
}

void FirstUse(Uart8250& u) {
    u.opened = true;
    u.line->Open();
    Feed(u);
    UartLatch(u);
}

uint8_t ReadPort(void* state, uint16_t port) {
    auto& u = *static_cast<Uart8250*>(state);
    uint16_t offset = port - u.base;
    // A program that only polls takes its bytes from here.
    if (offset == RegData || offset == RegLsr) Feed(u);
    return UartRead(u, offset);
}

void WritePort(void* state, uint16_t port, uint8_t value) {
    auto& u = *static_cast<Uart8250*>(state);
    if (!u.opened) FirstUse(u);
    UartWrite(u, port - u.base, value);
}

// The registers of a driver's every byte get functions of their own.
uint8_t ReadLsr(void* state, uint16_t) {
    auto& u = *static_cast<Uart8250*>(state);
    if (!u.fed) [[unlikely]]
        Feed(u);
    return UartReadLsr(u);
}

uint8_t ReadMsr(void* state, uint16_t) {
    return UartReadMsrPort(*static_cast<Uart8250*>(state));
}

// THR's write when the bus could not store it: the staging area is full (its
// hand-off may see the modem lines change), or the write does more.
void WriteData(void* state, uint16_t, uint8_t value) {
    auto& u = *static_cast<Uart8250*>(state);
    UartStopMsr(u);
    if (!u.opened) [[unlikely]]
        FirstUse(u);
    UartWriteData(u, value);
}

void WriteMcr(void* state, uint16_t, uint8_t value) {
    auto& u = *static_cast<Uart8250*>(state);
    if (!u.opened) [[unlikely]]
        FirstUse(u);
    UartWriteMcr(u, value);
}

void MapChip(Uart8250* u) {
    bus::MapPorts(u->base, RegisterCount, bus::PortDevice{u, ReadPort, WritePort});
    bus::MapPorts(u->base + RegData, 1, bus::PortDevice{u, ReadPort, WriteData});
    bus::MapPorts(u->base + RegMcr, 1, bus::PortDevice{u, ReadPort, WriteMcr});
    bus::MapPorts(u->base + RegLsr, 1, bus::PortDevice{u, ReadLsr, WritePort});
    bus::MapPorts(u->base + RegMsr, 1, bus::PortDevice{u, ReadMsr, WritePort});
    u->lsrLatched = u->thrLatched = u->msrLatched = false;
    UartLatch(*u);
}

// Modem status interrupts have no descriptor to wait on: the lines are
// looked at after every turn of the loop. A turn may bring a new reading,
// which MSR's latch must not hide.
void PollModems() {
    std::lock_guard<std::mutex> g(chipsLock);
    for (auto& c : chips) {
        if (c->ier & IerModemStatus) UartPollModem(*c);
        if (c->msrGiven > 0) UartStopMsr(*c);
    }
}

void Detach(Uart8250& u) {
    if (u.lsrLatched) bus::LatchPort(u.base + RegLsr, &u, nullptr);
    if (u.msrLatched) bus::LatchPort(u.base + RegMsr, &u, nullptr);
    if (u.thrLatched) bus::LatchStore(u.base + RegData, &u, nullptr);
    u.lsrLatched = u.msrLatched = u.thrLatched = false;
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
        std::lock_guard<std::mutex> g(chipsLock);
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
    return unwiredPort.load();
}

void Reset() {
    unwiredPort = 0;
    std::vector<std::unique_ptr<Uart8250>> gone;
    {
        std::lock_guard<std::mutex> g(chipsLock);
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
