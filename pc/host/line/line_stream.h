// The host line over Linux descriptors: a serial device or pty, an inherited
// descriptor, standard I/O, or a TCP connection, with telnet and UTF-8 on top.
// Output is buffered and leaves in few system calls: when enough has piled
// up, when the door stops writing for a moment, or when the line would block.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "pc/host/line/line.h"
#include "pc/host/line/telnet.h"
#include "pc/host/line/utf8.h"

namespace host {

struct StreamOptions {
    bool telnet = false;
    bool utf8 = false;
};

class StreamLine : public Line {
  public:
    enum class Kind { Device, Descriptor, Stdio, Tcp };

    // Opened by the line itself: a device path, or a listening socket.
    static std::shared_ptr<StreamLine> OpenDevice(const std::string& path, StreamOptions options,
                                                  std::string& error);
    static std::shared_ptr<StreamLine> Listen(std::string_view hostName, std::string_view port,
                                              StreamOptions options, std::string& error);
    // Descriptors the door was given; they stay open when the line closes.
    static std::shared_ptr<StreamLine> Adopt(Kind kind, int readFd, int writeFd,
                                             StreamOptions options, std::string& error);
    ~StreamLine() override;

    void Close() override;
    size_t Read(uint8_t* buffer, size_t max) override;
    size_t Write(const uint8_t* data, size_t n) override;
    bool Drain(int waitMs) override;
    bool WaitReadable(int ms) override;
    bool WaitWritable(int ms) override;
    ModemStatus Status() override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    void Apply(const LineFormat& format) override;
    int PollFd() const override { return pollFd_.load(std::memory_order_acquire); }

    // The flush timer's call, and the idle wait's.
    void TimedFlush();
    void FlushNow();

  private:
    StreamLine(Kind kind, StreamOptions options);
    void StartCallLocked(int readFd, int writeFd);
    // tcp: listening, no call taken yet.
    bool ListeningLocked() const;
    void AnswerCall();
    void HangUpLocked();
    void FillLocked();
    void FlushLocked();
    bool PeerGoneLocked();
    void RefreshStatusLocked();
    void MarkStatusStaleLocked();
    void ScheduleFlush();
    size_t PendingLocked() const { return out_.size() - outPos_; }
    void MakeRawLocked(int fd);

    std::mutex lock_;
    std::mutex answerLock_;  // one answer at a time
    Kind kind_;
    StreamOptions options_;
    TelnetCodec telnet_;
    Utf8Decoder utf8_;
    int readFd_ = -1, writeFd_ = -1, listenFd_ = -1;
    bool readIsSocket_ = false, writeIsSocket_ = false;
    bool ownFds_ = false;
    bool modemControl_ = false;
    bool inCall_ = false;  // a call is on the line: descriptors valid, not yet ended
    bool everInCall_ = false;
    std::atomic<bool> unanswered_{false};  // tcp: the next write answers first
    bool closed_ = false;
    bool watching_ = false;
    bool dtr_ = true, rts_ = true;
    std::atomic<int> pollFd_{-1};
    std::string out_;
    size_t outPos_ = 0;
    std::string in_;
    size_t inPos_ = 0;
    ModemStatus status_;
    std::chrono::steady_clock::time_point statusAt_{};  // empty: stale
    std::atomic<bool> statusFresh_{false};
    std::atomic<uint8_t> statusBits_{0};
    std::atomic<int> callsSinceRefresh_{0};
    bool flushScheduled_ = false;
    int flushBackoffMs_ = 0;
    int postponed_ = 0;
    int writesSinceTimer_ = 0;
    // Settings given back when the line closes.
    bool restoreTermios_ = false;
    int termiosFd_ = -1;
    termios savedTermios_{};
    int savedReadFlags_ = -1, savedWriteFlags_ = -1;
};

}  // namespace host
