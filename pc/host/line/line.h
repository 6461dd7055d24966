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

// All members are thread-safe: the main line, the interrupt thread and a
// device's own thread may call them at once. None blocks unless it says so.
class Line {
  public:
    virtual ~Line() = default;
    // The program has begun to use the port. Never waits: a tcp: line only
    // listens, and its first write answers (waits for the caller then).
    virtual void Open() {}
    // Sends what is buffered (waiting a little), then gives the descriptors
    // and terminal settings back; the call has ended for the line afterwards.
    virtual void Close() {}
    // Bytes that have arrived (after telnet and UTF-8), at most max.
    virtual size_t Read(uint8_t* buffer, size_t max) = 0;
    // Takes what it has room for and returns how many; a line that has lost
    // its carrier takes everything and drops it. The first write on a tcp:
    // line waits for a connection and takes it as the call.
    virtual size_t Write(const uint8_t* data, size_t n) = 0;
    // Pushes buffered output out, waiting at most waitMs; true when all of it
    // has left (or the line is dead).
    virtual bool Drain(int waitMs) = 0;
    // Waits at most ms for input, or for room for output.
    virtual bool WaitReadable(int ms) = 0;
    virtual bool WaitWritable(int ms) = 0;
    virtual ModemStatus Status() = 0;
    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    virtual void Apply(const LineFormat& format) = 0;
    // A descriptor that polls readable when Read may have something; -1 when
    // there is nothing to watch (no call yet, or the call has ended).
    virtual int PollFd() const = 0;
};

// Opens a host end as DOS_COMn names it: a device path, "fd:N", "stdio" or
// "tcp:HOST:PORT", each optionally followed by ",telnet" and/or ",utf8".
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
