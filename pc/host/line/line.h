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
    // Takes what it has room for and returns how many; a line that has lost
    // its carrier takes everything and drops it. The first write on a tcp:
    // line waits for a connection and takes it as the call.
    virtual size_t Write(const uint8_t* data, size_t n) = 0;
    // Output taken but not yet sent; 0 also once the call has ended.
    virtual size_t Pending() = 0;
    // Sends what it can now without waiting; true when nothing is left.
    virtual bool Flush() = 0;
    virtual ModemStatus Status() = 0;
    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    virtual void Apply(const LineFormat& format) = 0;

  protected:
    LineSink* sink_ = nullptr;
};

// Waits in the event loop until the line has sent what it holds, at most
// waitMs, and no longer than DrainStallMs while the line takes nothing (a
// caller who has stopped reading); true when nothing is left (or the call
// has ended).
constexpr int DrainStallMs = 250;
bool DrainLine(Line& line, int waitMs);

// Opens a host end as DOS_COMn names it: a device path, "fd:N", "stdio" or
// "tcp:HOST:PORT", each optionally followed by ",telnet", ",utf8" and ",raw".
// Null with the reason in error when it cannot be opened.
std::shared_ptr<Line> OpenLine(std::string_view name, std::string& error);

// The host end of serial port n (1 to 8) from DOS_COMn, opened on first use
// and shared by the UART and the FOSSIL driver; null when there is none. A
// name that cannot be opened is reported once on standard error.
std::shared_ptr<Line> ComLine(int n);
// Sends what is still buffered and gives every port's descriptors and
// terminal settings back; at the program's end, and for tests.
void CloseComLines();

}  // namespace host
