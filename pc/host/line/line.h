// A host line: the Linux end of a serial port of the emulated PC (a serial
// device or pty, a descriptor, standard I/O, a TCP socket, with telnet and
// UTF-8 on top). The UART and the FOSSIL driver see only this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace host {

struct LineFormat {
    uint32_t bitsPerSecond = 0;  // 0 leaves the speed as it is
    uint8_t dataBits = 8;        // 5 to 8
    char parity = 'N';           // N, O, E, M (mark) or S (space)
    uint8_t stopBits = 1;        // 1 or 2
    bool operator==(const LineFormat&) const = default;
};

struct ModemStatus {
    bool cts = false;
    bool dsr = false;
    bool ring = false;
    bool carrier = false;
};

// The modem lines as one byte, in the upper half of the 8250's modem status
// register, which is also where FOSSIL's status puts them.
constexpr uint8_t ModemCts = 0x10;
constexpr uint8_t ModemDsr = 0x20;
constexpr uint8_t ModemRing = 0x40;
constexpr uint8_t ModemCarrier = 0x80;
uint8_t ModemBits(const ModemStatus& s);

// What an `,auto` line found out about its caller's terminal as the call
// began (the sysop's screen shows it, the call log keeps it).
struct CallerTerminal {
    bool found = false;         // the line looked (an `,auto` line in a call)
    bool utf8 = false;          // the line works as `,utf8` (else raw CP437)
    bool answered = false;      // the terminal answered the cursor probe
    std::string type;           // the telnet terminal type; empty when not given
    int columns = 0, rows = 0;  // the telnet window size (NAWS); 0 when not given
};
// "UTF-8, xterm, 80x24": the encoding, then what else is known, for a notice
// or a log line (empty when nothing was found out).
std::string DescribeCaller(const CallerTerminal& caller);

// The device of the PC that takes what a line brings (the 8250's receive
// buffer, the FOSSIL driver's input buffer): the line hands it bytes while it
// has room, and keeps the rest until the device calls Pump.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual size_t Room() = 0;
    virtual void Take(const uint8_t* data, size_t n) = 0;
};

// A line is used on the main line only: the event loop serves it inside the
// machine's waits, and the devices call it from their register accesses.
//
// The devices send a byte at a time and ask for the modem lines before each:
// Put, ModemLines and Pending answer inline, without a virtual call, while a
// line's staging area has room and its last reading of the modem lines is
// fresh. A line without a staging area takes every Put through Write.
// What a line saw of its call, for the host's call log: the peer's address
// where the line is a network socket (empty otherwise) and the bytes moved
// each way on the descriptors, after the codecs.
struct LineTally {
    std::string peer;
    uint64_t in = 0, out = 0;
};

class Line {
  public:
    virtual ~Line() = default;
    // The program has begun to use the port. Never waits: a tcp: line only
    // listens, and its first write answers (waits for the caller then).
    virtual void Open() {}
    // Sends what is buffered (waiting a little), then gives the descriptors
    // and terminal settings back; the call has ended for the line afterwards.
    virtual void Close() {}
    // Where arriving bytes (after telnet and UTF-8) go; null keeps them here.
    void SetSink(LineSink* sink) {
        sink_ = sink;
        Pump();
    }
    // Hands the sink what has arrived, as much as it has room for; devices
    // call it when they have made room. Never blocks.
    virtual void Pump() = 0;

    // One byte of the door's output, after everything written before it;
    // false when the line is busy and took nothing. As Write for the rest.
    bool Put(uint8_t b) {
        if (staged_ < stageRoom_) [[likely]] {
            stage_[staged_++] = b;
            return true;
        }
        return PutMore(b);
    }
    // Takes what it has room for and returns how many; a line that has lost
    // its carrier takes everything and drops it. The first write on a tcp:
    // line waits for a connection and takes it as the call.
    virtual size_t Write(const uint8_t* data, size_t n) = 0;
    // Output taken but not yet sent (staged bytes too); 0 also once the call
    // has ended.
    size_t Pending() { return counted_ ? staged_ + held_ : Unsent(); }
    // Sends what it can now without waiting; true when nothing is left.
    virtual bool Flush() = 0;

    // The modem lines (ModemCts...), read afresh when the last reading has
    // been asked for as often as the line lets it stand, or something may
    // have changed them (for a line served by the loop: a turn that may have
    // brought a change). Counted in asks, never in time, so that every
    // machine gives the same answers.
    uint8_t ModemLines() {
        if (statusLeft_ > 0) [[likely]] {
            --statusLeft_;
            return modem_;
        }
        return RefreshModemLines();
    }
    ModemStatus Status();
    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    virtual void Apply(const LineFormat& format) = 0;
    // What the line saw of the call so far (and after Close).
    virtual LineTally Tally() const { return {}; }
    // The caller's terminal as far as the line has found it out (the last
    // call's, after it ended); nothing found on a line that does not look.
    virtual CallerTerminal Caller() const { return {}; }

  protected:
    // The line's own reading of its modem lines.
    virtual ModemStatus ReadStatus() = 0;
    // How many asks one reading answers (1: every ask reads).
    void SetStatusLife(unsigned asks) { statusLife_ = asks; }
    // Something may have changed the modem lines: the next ask reads.
    void StatusChanged() { statusLeft_ = 0; }
    // A Put that found no room in the staging area (or a line without one).
    virtual bool PutMore(uint8_t b) { return Write(&b, 1) == 1; }
    // What Pending answers for a line that does not count it in held_.
    virtual size_t Unsent() { return 0; }

    LineSink* sink_ = nullptr;
    // The staging area: bytes Put but not yet handed to the line's own
    // buffers. A line sets stageRoom_ to 0 whenever a Put must reach it; one
    // that has a staging area counts held_.
    uint8_t* stage_ = nullptr;
    size_t staged_ = 0;
    size_t stageRoom_ = 0;
    // Set by a line that keeps held_ (its output buffered beyond the
    // staging area) up to date itself.
    bool counted_ = false;
    size_t held_ = 0;

  private:
    uint8_t RefreshModemLines();
    uint8_t modem_ = 0;
    unsigned statusLeft_ = 0;
    unsigned statusLife_ = 1;
};

// Waits in the event loop until the line has sent what it holds, at most
// waitMs, and no longer than DrainStallMs while the line takes nothing (a
// caller who has stopped reading); true when nothing is left (or the call
// has ended).
constexpr int DrainStallMs = 250;
bool DrainLine(Line& line, int waitMs);

// A host end as DOS_COMn names it: a device path, "fd:N", "stdio",
// "tcp:HOST:PORT" or "ws:HOST:PORT", each optionally followed by ",telnet",
// ",utf8" or ",auto", and ",raw". The one reader of such names: opening a line and
// checking a setting both go through it.
struct LineName {
    enum class Kind { Device, Descriptor, Stdio, Tcp, Ws };
    Kind kind = Kind::Device;
    std::string base;        // the name without its options (a device's path)
    int fd = -1;             // Descriptor
    std::string host, port;  // Tcp, Ws
    bool telnet = false, utf8 = false, detect = false, raw = false;  // detect: ,auto
};
// What the name says, without opening anything; false with the problem
// (what is wrong and what is accepted).
bool ReadLineName(std::string_view name, LineName& line, std::string& error);
// What ReadLineName takes, for a sysop's message.
constexpr const char* LineNameForms =
    "a device path, fd:N, stdio, tcp:HOST:PORT or ws:HOST:PORT, optionally followed by "
    ",telnet, ,utf8 or ,auto, and ,raw";

// Opens a host end named as above.
// Null with the reason in error when it cannot be opened.
std::shared_ptr<Line> OpenLine(std::string_view name, std::string& error);

// The host end of serial port n (1 to 8) from DOS_COMn, opened on first use
// and shared by the UART and the FOSSIL driver; null when there is none. A
// name that cannot be opened is reported once on standard error.
std::shared_ptr<Line> ComLine(int n);
// The caller's terminal on serial port n as its line found it out, also once
// CloseComLines has closed it; nothing found when the port has no line (or
// the line does not look).
CallerTerminal ComCaller(int n);
// Sends what is still buffered and gives every port's descriptors and
// terminal settings back; at the program's end, and for tests.
void CloseComLines();
// Port n's DOS_COMn and what its line saw of the call, also once
// CloseComLines has closed it; false for a port that had no line.
bool ComLineTally(int n, std::string& name, LineTally& tally);

}  // namespace host
