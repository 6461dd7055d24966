// An in-memory host line for tests: what the caller sends is pushed in, what
// the door sends is taken out, and the modem lines are set by hand.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "pc/host/line/line.h"

namespace host {

class FakeLine : public Line {
  public:
    FakeLine();
    ~FakeLine() override;

    // --- the caller's side
    void PushInput(std::string_view bytes);
    // What the door has sent; until it is taken, it counts as still on its
    // way (Drain waits for it).
    std::string TakeOutput();
    size_t InputLeft();
    void SetCarrier(bool on);
    void SetRing(bool on);
    void SetCts(bool on);
    void SetDsr(bool on);
    // How many bytes the line holds before it is busy (unlimited at first);
    // TakeOutput makes room again.
    void SetOutputRoom(size_t bytes);
    bool Dtr();
    bool Rts();
    std::vector<bool> DtrChanges();  // every change of DTR, in order
    LineFormat Format();
    int Opens();
    int Writes();  // calls of Write that took at least one byte

    // --- Line
    void Open() override;
    size_t Read(uint8_t* buffer, size_t max) override;
    size_t Write(const uint8_t* data, size_t n) override;
    bool Drain(int waitMs) override;
    bool WaitReadable(int ms) override;
    bool WaitWritable(int ms) override;
    ModemStatus Status() override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    void Apply(const LineFormat& format) override;
    int PollFd() const override { return eventFd_; }

  private:
    void SignalLocked();
    std::mutex lock_;
    std::condition_variable changed_;
    std::string input_;
    size_t inputPos_ = 0;
    std::string output_;
    size_t room_ = SIZE_MAX;
    ModemStatus status_{true, true, false, true};
    bool dtr_ = false;
    bool rts_ = false;
    std::vector<bool> dtrChanges_;
    LineFormat format_;
    int opens_ = 0;
    int writes_ = 0;
    int eventFd_ = -1;
    bool signalled_ = false;
};

}  // namespace host
