// The transport of a host line: its descriptors and what its kind does with
// them. A serial device or pty has termios settings and modem lines; an
// inherited descriptor (socket or tty) and standard I/O are given back as
// they were found; a TCP connection is the line's own and is closed with
// the call. Above it a line keeps its codecs and buffers.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "pc/host/line/line.h"

namespace host {

class Transport {
  public:
    enum class Kind { Device, Descriptor, Stdio, Tcp };

    explicit Transport(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    // Takes the descriptors of a call: non-blocking, a terminal in raw mode.
    // Owned ones are closed at the end; others get their settings back.
    void Start(int readFd, int writeFd, bool owned);
    bool Active() const { return readFd_ >= 0; }
    int ReadFd() const { return readFd_; }
    int WriteFd() const { return writeFd_; }
    bool OneFd() const { return readFd_ == writeFd_; }
    bool HasSocket() const { return readIsSocket_ || writeIsSocket_; }
    bool HasModemLines() const { return modemControl_; }

    // Never block: bytes moved, 0 at the end of the stream (reads), -1 with
    // errno otherwise.
    ssize_t Read(uint8_t* buffer, size_t max);
    ssize_t Write(const uint8_t* data, size_t n);
    // The other end has hung up, and the kernel holds nothing it sent.
    bool HungUp(bool& readableEnd);

    // Modem lines where the descriptor has them (false when it has none).
    bool ReadModemLines(ModemStatus& status);
    void SetModemLine(int bit, bool on);
    void Apply(const LineFormat& format);
    // A socket has no modem to hang up: the connection is ended instead.
    void ShutDown();
    // The call's own connection is closed (tcp), the others stay.
    void Drop();
    // The end of the line: settings given back, owned descriptors closed.
    void Restore();

  private:
    void MakeRaw(int fd);

    Kind kind_;
    int readFd_ = -1, writeFd_ = -1;
    bool readIsSocket_ = false, writeIsSocket_ = false;
    bool owned_ = false;
    bool modemControl_ = false;
    bool restoreTermios_ = false;
    int termiosFd_ = -1;
    termios savedTermios_{};
    int savedReadFlags_ = -1, savedWriteFlags_ = -1;
};

}  // namespace host
