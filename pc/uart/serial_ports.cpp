// The serial ports on the bus: register access with the chip's lock, the
// shared IRQ lines, and the wire thread that brings received bytes to chips
// whose receive interrupt is on.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/uart/internal.h"
#include "pc/uart/uart.h"
#include "pc/uart/uart8250.h"

namespace uart {
namespace {

// A busy transmitter makes a status read wait this long for the host line
// rather than have the program spin on it.
constexpr int BusyWaitMs = 1;
// Modem status interrupts are looked for this often.
constexpr int ModemPollMs = 10;

std::mutex chipsLock;
std::vector<std::unique_ptr<Uart8250>> chips;
// Replaced chips stay allocated: another thread may still be inside one.
std::vector<std::unique_ptr<Uart8250>> retired;

std::mutex irqLock;
int irqDrivers[16];

std::mutex wireLock;
std::thread wire;
bool wireRunning = false;
std::atomic<bool> wireStop{false};
int wireWakeFd = -1;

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
    size_t Read(uint8_t*, size_t) override { return 0; }
    size_t Write(const uint8_t*, size_t n) override { return n; }
    bool Drain(int) override { return true; }
    bool WaitReadable(int) override { return false; }
    bool WaitWritable(int) override { return true; }
    host::ModemStatus Status() override { return {}; }
    void SetDtr(bool) override {}
    void SetRts(bool) override {}
    void Apply(const host::LineFormat&) override {}
    int PollFd() const override { return -1; }

  private:
    uint16_t base_;
};

uint8_t ReadPort(void* state, uint16_t port) {
    auto& u = *static_cast<Uart8250*>(state);
    uint16_t offset = port - u.base;
    std::unique_lock<std::mutex> g(u.lock);
    if (offset == RegLsr && u.thrFull) {
        UartTransmit(u);
        if (u.thrFull) {
            std::shared_ptr<host::Line> line = u.line;
            g.unlock();
            line->WaitWritable(BusyWaitMs);
            g.lock();
        }
    }
    return UartRead(u, offset);
}

void WritePort(void* state, uint16_t port, uint8_t value) {
    auto& u = *static_cast<Uart8250*>(state);
    uint16_t offset = port - u.base;
    std::unique_lock<std::mutex> g(u.lock);
    if (!u.opened) {
        // The program has begun to use the port (a tcp: line answers only
        // when the door first sends).
        u.opened = true;
        std::shared_ptr<host::Line> line = u.line;
        g.unlock();
        line->Open();
        g.lock();
    }
    int watched = u.line->PollFd();
    if (offset == RegData && !(u.lcr & LcrDlab) && u.thrFull && !(u.mcr & McrLoop)) {
        UartTransmit(u);
        if (u.thrFull) {
            std::shared_ptr<host::Line> line = u.line;
            g.unlock();
            line->WaitWritable(BusyWaitMs);
            g.lock();
            UartTransmit(u);
        }
    }
    UartWrite(u, offset, value);
    // A tcp: line answers on the first byte sent: the wire has a call to
    // watch from now on.
    if (u.line->PollFd() != watched) WakeWire();
}

void WireMain() {
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wireWakeFd, POLLIN, 0});
        int timeout = -1;
        {
            std::lock_guard<std::mutex> g(chipsLock);
            for (auto& c : chips) {
                std::lock_guard<std::mutex> cg(c->lock);
                if (c->ier & IerModemStatus) {
                    UartPollModem(*c);
                    timeout = ModemPollMs;
                }
                if (!UartWantsInput(*c) || UartReceive(*c)) continue;
                int fd = c->line->PollFd();
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
            }
        }
        if (wireStop.load()) return;
        poll(fds.data(), fds.size(), timeout);
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            ssize_t r = read(wireWakeFd, &v, sizeof v);
            (void)r;
        }
        if (wireStop.load()) return;
    }
}

void StopWire() {
    std::lock_guard<std::mutex> g(wireLock);
    if (!wireRunning) return;
    wireStop.store(true);
    WakeWire();
    wire.join();
    wireRunning = false;
    wireStop.store(false);
}

void StartWire() {
    std::lock_guard<std::mutex> g(wireLock);
    if (wireRunning) return;
    if (wireWakeFd < 0) {
        wireWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        std::atexit(StopWire);
    }
    wireRunning = true;
    wire = std::thread(WireMain);
}

}  // namespace

void SetIrqOutput(int irq, bool on) {
    if (irq < 0 || irq > 15) return;
    std::lock_guard<std::mutex> g(irqLock);
    if (on ? irqDrivers[irq]++ == 0 : --irqDrivers[irq] == 0) {
        if (on)
            bus::RaiseIrq(irq);
        else
            bus::LowerIrq(irq);
    }
}

void WakeWire() {
    if (wireWakeFd < 0) return;
    uint64_t one = 1;
    ssize_t r = write(wireWakeFd, &one, sizeof one);
    (void)r;
}

void Attach(uint16_t base, int irq, std::shared_ptr<host::Line> line, uint8_t modemControl) {
    bus::AddResetHook(Reset);
    auto chip = std::make_unique<Uart8250>();
    chip->base = base;
    chip->irq = irq;
    chip->line = line ? std::move(line) : std::make_shared<NoLine>(base);
    {
        std::lock_guard<std::mutex> g(chip->lock);
        UartReset(*chip, modemControl);
    }
    Uart8250* raw = chip.get();
    {
        std::lock_guard<std::mutex> g(chipsLock);
        for (auto it = chips.begin(); it != chips.end(); ++it) {
            if ((*it)->base != base) continue;
            std::lock_guard<std::mutex> cg((*it)->lock);
            if ((*it)->irqOut) SetIrqOutput((*it)->irq, false);
            (*it)->irqOut = false;
            retired.push_back(std::move(*it));
            chips.erase(it);
            break;
        }
        chips.push_back(std::move(chip));
    }
    bus::MapPorts(base, RegisterCount, bus::PortDevice{raw, ReadPort, WritePort});
    StartWire();
    WakeWire();
}

void PowerOn() {
    for (int n = 1; n <= 8; ++n) {
        std::shared_ptr<host::Line> line = host::ComLine(n);
        Attach(StandardPorts[n].base, StandardPorts[n].irq, line, line ? McrDtr | McrRts : 0);
    }
}

void Settle() {
    for (int round = 0; round < 1000000; ++round) {
        bool moved = false;
        {
            std::lock_guard<std::mutex> g(chipsLock);
            for (auto& c : chips) {
                std::lock_guard<std::mutex> cg(c->lock);
                if (UartWantsInput(*c) && UartReceive(*c)) moved = true;
            }
        }
        bus::Settle();
        if (!moved) return;
    }
}

int PortWithoutHostEnd() {
    return unwiredPort.load();
}

void Reset() {
    unwiredPort = 0;
    StopWire();
    std::vector<std::unique_ptr<Uart8250>> gone;
    {
        std::lock_guard<std::mutex> g(chipsLock);
        for (auto& c : chips)
            bus::UnmapPorts(c->base, RegisterCount);
        gone.swap(chips);
        for (auto& c : retired)
            gone.push_back(std::move(c));
        retired.clear();
    }
    std::lock_guard<std::mutex> g(irqLock);
    for (int irq = 0; irq < 16; ++irq) {
        if (irqDrivers[irq] > 0) bus::LowerIrq(irq);
        irqDrivers[irq] = 0;
    }
}

}  // namespace uart
