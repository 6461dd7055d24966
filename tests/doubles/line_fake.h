// An in-memory host line for tests: what the caller sends is pushed in (from
// any thread), what the door sends is taken out, and the modem lines are set
// by hand. The event loop serves it like a real line.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pc/host/line/line.h"
#include "pc/host/loop.h"

namespace host {

class FakeLine : public Line, public Source {
  public:
    FakeLine();
    ~FakeLine() override;

    // --- the caller's side (any thread)
    void PushInput(std::string_view bytes);
    // What the door has sent; until it is taken, it counts as still on its
    // way (a drain waits for it).
    std::string TakeOutput();
    size_t InputLeft();
    void SetCarrier(bool on);
    void SetRing(bool on);
    void SetCts(bool on);
    void SetDsr(bool on);
    // How many bytes the line holds before it is busy (unlimited at first);
    // TakeOutput makes room again.
    void SetOutputRoom(size_t bytes);
    // A device whose output stays held by its flow control when the carrier
    // drops, instead of being dropped with it.
    void HoldOutputWithoutCarrier(bool on);
    bool Dtr();
    bool Rts();
    std::vector<bool> DtrChanges();  // every change of DTR, in order
    LineFormat Format();
    int Opens();
    int Writes();  // calls of Write that took at least one byte

    // --- Line
    void Open() override;
    void Pump() override;
    size_t Write(const uint8_t* data, size_t n) override;
    bool Flush() override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    void Apply(const LineFormat& format) override;

    // --- Source
    bool Prepare(std::vector<pollfd>& fds) override;
    unsigned Dispatch(const pollfd* fds, size_t n) override;

  protected:
    // Neither is kept: every ask reads the line afresh.
    size_t Unsent() override;
    ModemStatus ReadStatus() override;

  private:
    std::mutex lock_;
    std::string input_;
    size_t inputPos_ = 0;
    std::string output_;
    size_t room_ = SIZE_MAX;
    bool roomWanted_ = false;
    bool heldWithoutCarrier_ = false;
    ModemStatus status_{true, true, false, true};
    bool dtr_ = false;
    bool rts_ = false;
    std::vector<bool> dtrChanges_;
    LineFormat format_;
    int opens_ = 0;
    int writes_ = 0;
};

}  // namespace host
