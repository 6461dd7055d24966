// The FOSSIL driver: INT 14h functions over the port's host line. The line
// buffers what is sent, so function 01h is no system call per byte; the
// driver's own receive buffer serves the look-ahead of function 0Ch.
#include "pc/fossil/fossil.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "pc/bus/bus.h"

namespace fossil {
namespace {

constexpr int Ports = 8;

// Line status (AH).
constexpr uint8_t StatusDataReady = 0x01;
constexpr uint8_t StatusRoomToSend = 0x20;
constexpr uint8_t StatusAllSent = 0x40;
constexpr uint8_t StatusTimeOut = 0x80;
// Modem status (AL); bit 3 is always set by the convention.
constexpr uint8_t ModemAlwaysSet = 0x08;
constexpr uint8_t ModemCts = 0x10;
constexpr uint8_t ModemDsr = 0x20;
constexpr uint8_t ModemRing = 0x40;
constexpr uint8_t ModemCarrier = 0x80;

constexpr uint8_t Revision = 5;
constexpr uint8_t HighestFunction = 0x0F;

// How long each step of a wait polls the line, and the longest that a send
// or a flush waits for a line that keeps its carrier but takes nothing.
constexpr int WaitSliceMs = 50;
constexpr auto SendLimit = std::chrono::seconds(30);

struct Port {
    std::shared_ptr<host::Line> line;
    bool opened = false;
    std::string input;  // received, not yet taken
    size_t inputPos = 0;
};

std::mutex portsLock;
Port ports[Ports];
int askedWithoutLine = 0;  // port (from 1) initialised without a host end

size_t Waiting(const Port& p) {
    return p.input.size() - p.inputPos;
}

bool Fill(Port& p) {
    if (Waiting(p) > 0) return true;
    uint8_t buf[512];
    size_t n = p.line->Read(buf, sizeof buf);
    p.input.assign(reinterpret_cast<char*>(buf), n);
    p.inputPos = 0;
    return n > 0;
}

void Open(Port& p) {
    if (p.opened) return;
    p.opened = true;
    p.line->Open();
}

uint8_t ModemBits(Port& p) {
    host::ModemStatus m = p.line->Status();
    uint8_t modem = ModemAlwaysSet;
    if (m.cts) modem |= ModemCts;
    if (m.dsr) modem |= ModemDsr;
    if (m.ring) modem |= ModemRing;
    if (m.carrier) modem |= ModemCarrier;
    return modem;
}

uint16_t Status(Port& p) {
    uint8_t line = 0;
    if (Fill(p)) line |= StatusDataReady;
    if (p.line->WaitWritable(0)) line |= StatusRoomToSend;
    if (p.line->Drain(0)) line |= StatusAllSent;
    return static_cast<uint16_t>(line << 8 | ModemBits(p));
}

// The answer of function 01h from what is known without touching the line:
// reading and flushing it for every byte sent would cost two system calls a
// byte. A byte was just queued, so "all sent" stays clear.
uint16_t SendStatus(Port& p) {
    uint8_t line = 0;
    if (Waiting(p) > 0) line |= StatusDataReady;
    if (p.line->WaitWritable(0)) line |= StatusRoomToSend;
    return static_cast<uint16_t>(line << 8 | ModemBits(p));
}

host::LineFormat FormatFor(uint8_t code) {
    // Bits 7-5 as the kit's table gives them; 000 leaves the rate that the
    // port runs at, as a driver set to a locked rate does.
    static constexpr uint32_t Rates[8] = {0, 150, 300, 600, 1200, 2400, 4800, 9600};
    host::LineFormat f;
    f.bitsPerSecond = Rates[code >> 5];
    f.dataBits = static_cast<uint8_t>(5 + (code & 0x03));
    f.stopBits = (code & 0x04) ? 2 : 1;
    switch ((code >> 3) & 0x03) {
        case 1:
            f.parity = 'O';
            break;
        case 3:
            f.parity = 'E';
            break;
        default:
            f.parity = 'N';
            break;
    }
    return f;
}

// Function 01h: waits for room while the carrier holds; a byte for a line
// without carrier is dropped, as the modem would.
uint8_t SendWithWait(Port& p, uint8_t byte) {
    auto limit = std::chrono::steady_clock::now() + SendLimit;
    while (p.line->Write(&byte, 1) == 0) {
        if (!p.line->Status().carrier) return 0;
        if (std::chrono::steady_clock::now() >= limit) return StatusTimeOut;
        p.line->WaitWritable(WaitSliceMs);
    }
    return 0;
}

// Function 02h: waits for a byte in the line's poll, not spinning; a call
// that has ended gives the time-out bit instead of waiting for ever.
void ReceiveWithWait(Port& p, bus::Registers& r) {
    for (;;) {
        if (Fill(p)) {
            r.ax = static_cast<uint8_t>(p.input[p.inputPos++]);
            return;
        }
        if (!p.line->Status().carrier) {
            r.ax = StatusTimeOut << 8;
            return;
        }
        p.line->WaitReadable(WaitSliceMs);
    }
}

void FlushOutput(Port& p) {
    auto limit = std::chrono::steady_clock::now() + SendLimit;
    while (!p.line->Drain(WaitSliceMs)) {
        if (!p.line->Status().carrier || std::chrono::steady_clock::now() >= limit) return;
    }
}

void Interrupt14(bus::Registers& r) {
    std::lock_guard<std::mutex> g(portsLock);
    if (r.dx >= Ports || !ports[r.dx].line) {
        // Not ours: nothing answers. The sysop is told which host end is missing.
        if (r.ah() == 0x04 && r.dx < Ports && askedWithoutLine == 0) askedWithoutLine = r.dx + 1;
        return;
    }
    Port& p = ports[r.dx];
    switch (r.ah()) {
        case 0x00:  // set line parameters
            Open(p);
            p.line->Apply(FormatFor(r.al()));
            r.ax = Status(p);
            break;
        case 0x01: {  // transmit with wait
            Open(p);
            uint8_t timedOut = SendWithWait(p, r.al());
            r.ax = SendStatus(p) | (timedOut << 8);
            break;
        }
        case 0x02:  // receive with wait
            Open(p);
            ReceiveWithWait(p, r);
            break;
        case 0x03:  // request status
            r.ax = Status(p);
            break;
        case 0x04:  // initialise: raises DTR
            Open(p);
            p.line->SetDtr(true);
            r.ax = Signature;
            r.setBl(HighestFunction);
            r.setBh(Revision);
            break;
        case 0x05:  // deinitialise: DTR stays as it is
            break;
        case 0x06:  // DTR
            Open(p);
            p.line->SetDtr(r.al() != 0);
            break;
        case 0x08:  // flush output: returns when all of it has gone
            FlushOutput(p);
            break;
        case 0x09:  // purge output: what the line has buffered has already left
            break;
        case 0x0A:  // purge input
            p.input.clear();
            p.inputPos = 0;
            while (Fill(p)) {
                p.input.clear();
                p.inputPos = 0;
            }
            break;
        case 0x0B: {  // transmit without wait
            Open(p);
            uint8_t b = r.al();
            r.ax = p.line->Write(&b, 1) == 1 ? 1 : 0;
            break;
        }
        case 0x0C:  // peek at the next byte without taking it
            r.ax = Fill(p) ? static_cast<uint8_t>(p.input[p.inputPos]) : 0xFFFF;
            break;
        case 0x0F:  // flow control: the host line's own stays in force
            break;
        default:
            break;
    }
}

void InstallHandler() {
    bus::AddResetHook(Reset);
    bus::SetSoftInt(0x14, Interrupt14);
}

}  // namespace

void PowerOn() {
    const char* setting = std::getenv("DOS_FOSSIL");
    if (setting && std::strcmp(setting, "0") == 0) return;
    {
        std::lock_guard<std::mutex> g(portsLock);
        for (int n = 0; n < Ports; ++n) {
            ports[n] = Port{};
            ports[n].line = host::ComLine(n + 1);
        }
    }
    // Also without any host end: a port asked for is then noted for the sysop.
    InstallHandler();
}

void Install(int port, std::shared_ptr<host::Line> line) {
    if (port < 0 || port >= Ports) return;
    {
        std::lock_guard<std::mutex> g(portsLock);
        ports[port] = Port{};
        ports[port].line = std::move(line);
    }
    InstallHandler();
}

void Reset() {
    std::lock_guard<std::mutex> g(portsLock);
    for (Port& p : ports)
        p = Port{};
    askedWithoutLine = 0;
}

int PortWithoutHostEnd() {
    std::lock_guard<std::mutex> g(portsLock);
    return askedWithoutLine;
}

}  // namespace fossil
