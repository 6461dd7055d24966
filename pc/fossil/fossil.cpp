// The FOSSIL driver: INT 14h functions over the port's host line. The line
// buffers what is sent, so function 01h is no system call per byte; the
// event loop pushes what arrives into the driver's receive buffer, which
// serves functions 02h and 0Ch.
#include "pc/fossil/fossil.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "pc/bus/devices.h"
#include "pc/host/loop.h"

namespace fossil {
namespace {

constexpr int Ports = 8;

// Line status (AH).
constexpr uint8_t StatusDataReady = 0x01;
constexpr uint8_t StatusRoomToSend = 0x20;
constexpr uint8_t StatusAllSent = 0x40;
constexpr uint8_t StatusTimeOut = 0x80;
// Modem status (AL): the line's modem bits, and bit 3, always set by the
// convention.
constexpr uint8_t ModemAlwaysSet = 0x08;

constexpr uint8_t Revision = 5;
// "Room to send" while the line holds less than this of the door's output.
constexpr size_t SendRoomBelow = 32 * 1024;
constexpr uint8_t HighestFunction = 0x0F;

// The longest that a send or a flush waits for a line that keeps its
// carrier but takes nothing; each wait ends early at anything that happens.
constexpr auto SendLimit = std::chrono::seconds(30);
// A wait for room that has lasted this long without the line taking a byte
// is a caller who has stopped reading. From then on a sysop's key or a new
// minute of the clock (when the door's time watch may end the call) ends the
// wait, so that the door gets back to its key wait, where both are acted on.
constexpr auto StallAfter = std::chrono::milliseconds(250);
constexpr auto StalledRetry = std::chrono::milliseconds(5);
// A flush gives up on a line that has taken nothing for this long.
constexpr auto FlushStallAfter = std::chrono::seconds(1);
// The driver's receive buffer.
constexpr size_t InputSize = 4096;

bool inputMoved = false;  // bytes arrived or were taken since the loop last asked

struct Port : host::LineSink {
    std::shared_ptr<host::Line> line;
    bool opened = false;
    bool fed = false;   // the line brings what arrives to this port
    std::string input;  // received, not yet taken
    size_t inputPos = 0;
    // A send gave up on a line that took nothing: later bytes are tried
    // once, without waiting, until one goes through; while the line stays
    // full, at most one a StalledRetry (each try is a system call).
    bool stalled = false;
    std::chrono::steady_clock::time_point nextTry;

    size_t Room() override { return InputSize - (input.size() - inputPos); }
    void Take(const uint8_t* data, size_t n) override {
        inputMoved = true;
        if (inputPos == input.size()) {
            input.clear();
            inputPos = 0;
        }
        input.append(reinterpret_cast<const char*>(data), n);
    }
};

Port ports[Ports];
int askedWithoutLine = 0;  // port (from 1) initialised without a host end

size_t Waiting(const Port& p) {
    return p.input.size() - p.inputPos;
}

// Nothing held: the loop looks for what has arrived meanwhile.
bool Fill(Port& p) {
    if (!p.fed) {
        p.fed = true;
        p.line->SetSink(&p);
    }
    if (Waiting(p) == 0) host::Look();
    return Waiting(p) > 0;
}

uint8_t TakeInput(Port& p) {
    inputMoved = true;
    uint8_t b = static_cast<uint8_t>(p.input[p.inputPos++]);
    if (Waiting(p) == 0) p.line->Pump();
    return b;
}

// Milliseconds from now to a steady-clock moment, for a wait of the loop.
int MsUntil(std::chrono::steady_clock::time_point when) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        when - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

void Clear(Port& p) {
    if (p.fed && p.line) p.line->SetSink(nullptr);
    p.line.reset();
    p.opened = false;
    p.fed = false;
    p.input.clear();
    p.inputPos = 0;
    p.stalled = false;
}

void Open(Port& p) {
    if (p.opened) return;
    p.opened = true;
    p.line->Open();
    if (!p.fed) {
        p.fed = true;
        p.line->SetSink(&p);
    }
}

uint8_t ModemBits(host::Line& line) {
    return ModemAlwaysSet | line.ModemLines();
}

uint16_t Status(Port& p) {
    uint8_t line = 0;
    if (Fill(p)) line |= StatusDataReady;
    if (p.line->Pending() < SendRoomBelow) line |= StatusRoomToSend;
    if (p.line->Flush()) line |= StatusAllSent;
    return static_cast<uint16_t>(line << 8 | ModemBits(*p.line));
}

// The answer of function 01h from what is known without touching the line:
// reading and flushing it for every byte sent would cost two system calls a
// byte. A byte was just queued, so "all sent" stays clear.
uint16_t SendStatus(const Port& p, host::Line& line) {
    uint8_t bits = (Waiting(p) > 0 ? StatusDataReady : 0) |
                   (line.Pending() < SendRoomBelow ? StatusRoomToSend : 0);
    return static_cast<uint16_t>(bits << 8 | ModemBits(line));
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

// The minute of the time of day: the door's watches change only when it does
// (the loop's waits end at that moment too).
long ClockMinute() {
    return static_cast<long>(std::time(nullptr) / 60);
}

bool Sent(Port& p, uint8_t byte) {
    if (!p.line->Put(byte)) return false;
    p.stalled = false;
    return true;
}

// Function 01h: waits for room while the carrier holds, without spinning; a
// byte for a line without carrier is dropped, as the modem would. A wait
// that gives up answers with the time-out bit and drops the byte.
uint8_t SendWithWait(Port& p, uint8_t byte) {
    if (p.stalled) {
        auto now = std::chrono::steady_clock::now();
        if (now < p.nextTry) return StatusTimeOut;
        p.nextTry = now + StalledRetry;
        return Sent(p, byte) ? 0 : StatusTimeOut;
    }
    if (Sent(p, byte)) return 0;
    auto start = std::chrono::steady_clock::now();
    auto limit = start + SendLimit;
    long minute = ClockMinute();
    bool keyWaiting = false;
    for (;;) {
        if (!(p.line->ModemLines() & host::ModemCarrier)) return 0;
        auto now = std::chrono::steady_clock::now();
        bool stopped = now - start >= StallAfter;
        if (now >= limit || (stopped && (keyWaiting || ClockMinute() != minute))) {
            p.stalled = true;
            return StatusTimeOut;
        }
        unsigned end;
        if (keyWaiting) {
            // The key stays unread until the door's key wait, so no wait of
            // the loop would block: sleep out the rest of the stall instead.
            std::this_thread::sleep_until(start + StallAfter);
            end = host::Poll();
        } else {
            end = host::Wait(MsUntil(limit));
        }
        if (end & host::EndKey) keyWaiting = true;
        if (Sent(p, byte)) return 0;
    }
}

// Function 02h: waits for a byte in the line's poll, not spinning; a call
// that has ended gives the time-out bit instead of waiting for ever.
void ReceiveWithWait(Port& p, bus::Registers& r) {
    for (;;) {
        if (Fill(p)) {
            r.ax = TakeInput(p);
            return;
        }
        if (!(p.line->ModemLines() & host::ModemCarrier)) {
            r.ax = StatusTimeOut << 8;
            return;
        }
        host::Wait(-1);
    }
}

// Returns when all has gone, the carrier has, or the line has taken nothing
// for a while; at once on a line a send has already given up on.
void FlushOutput(Port& p) {
    auto limit = std::chrono::steady_clock::now() + SendLimit;
    auto moved = std::chrono::steady_clock::now();
    size_t pending = p.line->Pending();
    while (!p.line->Flush()) {
        if (!(p.line->ModemLines() & host::ModemCarrier) || p.stalled) return;
        auto now = std::chrono::steady_clock::now();
        if (p.line->Pending() != pending) {
            pending = p.line->Pending();
            moved = now;
        }
        if (now >= limit || now - moved >= FlushStallAfter) return;
        host::Wait(std::min(MsUntil(limit), MsUntil(moved + FlushStallAfter)));
    }
}

// INT 14h, on the main line only: a call takes no lock.
void Interrupt14(bus::Registers& r) {
    if (r.dx >= Ports || !ports[r.dx].line) {
        // Not ours: nothing answers. The sysop is told which host end is missing.
        if (r.ah() == 0x04 && r.dx < Ports && askedWithoutLine == 0) askedWithoutLine = r.dx + 1;
        return;
    }
    Port& p = ports[r.dx];
    // Looks in a row share a turn; any other call ends the row.
    if (r.ah() != 0x03 && r.ah() != 0x0C) host::EndLooks();
    switch (r.ah()) {
        case 0x00:  // set line parameters
            Open(p);
            p.line->Apply(FormatFor(r.al()));
            r.ax = Status(p);
            break;
        case 0x01: {  // transmit with wait
            Open(p);
            uint8_t timedOut = SendWithWait(p, r.al());
            r.ax = SendStatus(p, *p.line) | (timedOut << 8);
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
            host::Poll();
            while (Fill(p)) {
                p.input.clear();
                p.inputPos = 0;
            }
            break;
        case 0x0B: {  // transmit without wait
            Open(p);
            uint8_t b = r.al();
            r.ax = p.line->Put(b) ? 1 : 0;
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

// A program that reads its bytes one loop pass at a time while they wait
// here must not find its key poll blocking; one that leaves them unread
// lets it block again.
bool InputCheck() {
    bool moved = inputMoved;
    inputMoved = false;
    if (!moved) return false;
    for (const Port& p : ports)
        if (Waiting(p) > 0) return true;
    return false;
}

void InstallHandler() {
    host::AddInputCheck(InputCheck);
    bus::AddResetHook(Reset);
    bus::SetSoftInt(0x14, Interrupt14);
}

}  // namespace

void PowerOn() {
    const char* setting = std::getenv("DOS_FOSSIL");
    if (setting && std::strcmp(setting, "0") == 0) return;
    {
        for (int n = 0; n < Ports; ++n) {
            Clear(ports[n]);
            ports[n].line = host::ComLine(n + 1);
        }
    }
    // Also without any host end: a port asked for is then noted for the sysop.
    InstallHandler();
}

void Install(int port, std::shared_ptr<host::Line> line) {
    if (port < 0 || port >= Ports) return;
    {
        Clear(ports[port]);
        ports[port].line = std::move(line);
    }
    InstallHandler();
}

void Reset() {
    for (Port& p : ports)
        Clear(p);
    askedWithoutLine = 0;
}

int PortWithoutHostEnd() {
    return askedWithoutLine;
}

}  // namespace fossil
