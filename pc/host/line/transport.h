// The transport of a host line: the descriptors under it and its kind's
// rules for them, one class per kind: a serial device or pty
// (transport_device.h), an inherited descriptor (transport_descriptor.h),
// standard I/O (transport_stdio.h), a TCP line (transport_tcp.h) and a
// WebSocket line over it (transport_ws.h). Above
// it a line keeps its codecs, its output buffer and the call's life.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/host/line/line.h"

namespace host {

class Transport {
  public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    virtual ~Transport() = default;

    // The call's descriptors; -1 while there is none (a tcp: line before its
    // call, any line after Close).
    int ReadFd() const { return readFd_; }
    int WriteFd() const { return writeFd_; }
    bool Connected() const { return readFd_ >= 0; }
    bool OneFd() const { return readFd_ == writeFd_; }
    bool HasSocket() const { return readIsSocket_ || writeIsSocket_; }

    // Never block: bytes moved, 0 at the end of the stream (reads), -1 with
    // errno otherwise. A transport that frames the bytes (ws:) moves the
    // payload.
    virtual ssize_t Read(uint8_t* buffer, size_t max);
    virtual ssize_t Write(const uint8_t* data, size_t n);
    // Input the transport holds already, read off the descriptor: the line
    // reads again without waiting for the descriptor.
    virtual bool HoldsInput() const { return false; }
    // The other end has hung up, and the kernel holds nothing it sent.
    virtual bool HungUp(bool& readableEnd);
    // A socket has no modem to hang up: its connection is shut instead.
    virtual void ShutDown();
    // The call's peer and the bytes the line moved through Read and Write
    // (a framing transport's payload), counted by the line.
    const LineTally& Tally() const { return tally_; }
    void Count(ssize_t in, ssize_t out) {
        if (in > 0) tally_.in += uint64_t(in);
        if (out > 0) tally_.out += uint64_t(out);
    }

    // What the descriptor knows of the caller's terminal itself: a terminal
    // on standard I/O (an SSH session's pty) has the client's window size and
    // type. False when it knows nothing.
    virtual bool CallerTerminalOf(int& /*columns*/, int& /*rows*/, std::string& /*type*/) const {
        return false;
    }

    // Modem lines and the line format, where the descriptor has them: false
    // (and nothing done) where it has none.
    virtual bool ReadModemLines(ModemStatus&) { return false; }
    virtual bool SetDtr(bool) { return false; }
    virtual bool SetRts(bool) { return false; }
    virtual void Apply(const LineFormat&) {}
    // The call has ended (carrier lost or hung up): a connection the line
    // made for the call is closed now; other descriptors stay until Close.
    virtual void EndCall() {}
    // The end of the line: what was found is given back as it was, what the
    // transport opened is closed.
    virtual void Close() = 0;

    // A call yet to come: a tcp: line listens until the door answers and
    // its caller connects; the other kinds begin in their call.
    virtual bool AwaitingCall() const { return false; }
    // The door has begun to talk: from now on the call is taken the moment
    // it comes, and what the door says meanwhile is kept for the caller.
    virtual void Answer(const uint8_t*, size_t) {}
    // What the loop watches while the call is awaited, and whether what it
    // saw was a call (a ring, or the caller once answered).
    virtual void WatchForCall(std::vector<pollfd>&) {}
    virtual bool CallCame(const pollfd*, size_t) { return false; }
    // Takes the call when answered and there: true with the descriptors
    // set, and what the door said before, to be sent first, in early.
    virtual bool TakeCall(std::string& /*early*/) { return false; }
    // A caller waits to be taken.
    virtual bool Ringing() { return false; }
    // DTR dropped while the caller was awaited: no call is taken after
    // that. False when no call was awaited.
    virtual bool StopAwaiting() { return false; }

  protected:
    // The call's descriptors from now on; sockets are then used with
    // MSG_DONTWAIT, other descriptors must be non-blocking.
    void Attach(int readFd, int writeFd);
    void Detach() { readFd_ = writeFd_ = -1; }

  private:
    int readFd_ = -1, writeFd_ = -1;
    bool readIsSocket_ = false, writeIsSocket_ = false;
    LineTally tally_;
};

}  // namespace host
