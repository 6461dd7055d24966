// A host line with a small staging area and a reading of its modem lines
// that stands for many asks, as a socket line has. Everything it takes is kept in order; at every
// hand-off of the staging area a test may change the line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/host/line/line.h"

namespace host {

class StagedLine : public Line {
  public:
    static constexpr uint8_t Cts = ModemCts, Dsr = ModemDsr, Dcd = ModemCarrier;

    explicit StagedLine(size_t stageBytes = 8, unsigned life = 64) : block_(stageBytes) {
        stage_ = block_.data();
        stageRoom_ = stageBytes;
        counted_ = true;
        SetStatusLife(life);
    }
    // Hands the sink what arrived, a byte at a time while it has room.
    void Pump() override {
        while (sink_ && arriving < input.size() && sink_->Room() > 0)
            sink_->Take(reinterpret_cast<const uint8_t*>(input.data()) + arriving++, 1);
    }
    size_t Write(const uint8_t* data, size_t n) override {
        if (!taking) return 0;
        HandOff();
        sent.append(reinterpret_cast<const char*>(data), n);
        return n;
    }
    bool Flush() override {
        HandOff();
        return true;
    }
    // Dropping DTR hangs up: the carrier goes at once.
    void SetDtr(bool on) override {
        if (on) return;
        modem &= ~Dcd;
        StatusChanged();
    }
    void SetRts(bool) override {}
    void Apply(const LineFormat&) override {}

    // Everything the line has taken, in order.
    std::string All() const { return sent + std::string(block_.begin(), block_.begin() + staged_); }
    // The line's own reading may change now (as a turn of the loop does).
    void ReadAgain() { StatusChanged(); }
    // Bytes from the caller, handed over at once as far as the sink takes them.
    void Arrive(const std::string& bytes) {
        input += bytes;
        Pump();
    }

    uint8_t modem = Cts | Dsr | Dcd;
    int readings = 0;
    bool taking = true;
    bool readAgainAtHandOff = false;
    int handOffs = 0;
    // Called at every hand-off that finds the staging area full, before the
    // byte that did not fit is staged.
    std::function<void(StagedLine&)> atHandOff;
    std::string sent;
    std::string input;
    size_t arriving = 0;

  protected:
    ModemStatus ReadStatus() override {
        ++readings;
        return {(modem & Cts) != 0, (modem & Dsr) != 0, false, (modem & Dcd) != 0};
    }
    bool PutMore(uint8_t b) override {
        if (!taking) return false;
        HandOff();
        ++handOffs;
        if (atHandOff) atHandOff(*this);
        if (readAgainAtHandOff) StatusChanged();
        if (block_.empty()) return Write(&b, 1) == 1;
        stage_[staged_++] = b;
        return true;
    }

  private:
    void HandOff() {
        sent.append(reinterpret_cast<const char*>(block_.data()), staged_);
        staged_ = 0;
    }
    std::vector<uint8_t> block_;
};

}  // namespace host
