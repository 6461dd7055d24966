// The in-memory host line. The caller's side wakes the event loop; the loop
// pushes input into the device as a real line's readable descriptor would.
#include "tests/doubles/line_fake.h"

#include <algorithm>

namespace host {

// Keeps the caller's input, the door's output and the modem state behind one mutex, so that a test
// thread can act while the event loop serves the line. Pushed bytes wait in input_ until Pump
// hands them to the sink; Write fills output_ until TakeOutput empties it. Changes that may give
// the loop work call Wake after releasing the lock, and Prepare and Dispatch then decide what is
// ready.
FakeLine::FakeLine() {
    AddSource(this);
}

FakeLine::~FakeLine() {
    RemoveSource(this);
}

void FakeLine::PushInput(std::string_view bytes) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // The buffer is cleared only once fully read, because inputPos_ indexes into it; otherwise
        // new bytes follow the unread ones.
        if (inputPos_ == input_.size()) {
            input_.clear();
            inputPos_ = 0;
        }
        input_.append(bytes);
    }
    Wake();
}

std::string FakeLine::TakeOutput() {
    std::string out;
    {
        std::lock_guard<std::mutex> g(lock_);
        out.swap(output_);
    }
    // Emptying the output may make the room that a short Write is waiting for.
    Wake();
    return out;
}

size_t FakeLine::InputLeft() {
    std::lock_guard<std::mutex> g(lock_);
    return input_.size() - inputPos_;
}

void FakeLine::SetCarrier(bool on) {
    {
        std::lock_guard<std::mutex> g(lock_);
        status_.carrier = on;
    }
    Wake();
}

void FakeLine::SetRing(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    status_.ring = on;
}

void FakeLine::SetCts(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    status_.cts = on;
}

void FakeLine::SetDsr(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    status_.dsr = on;
}

void FakeLine::SetOutputRoom(size_t bytes) {
    {
        std::lock_guard<std::mutex> g(lock_);
        room_ = bytes;
    }
    Wake();
}

void FakeLine::HoldOutputWithoutCarrier(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    heldWithoutCarrier_ = on;
}

bool FakeLine::Dtr() {
    std::lock_guard<std::mutex> g(lock_);
    return dtr_;
}

bool FakeLine::Rts() {
    std::lock_guard<std::mutex> g(lock_);
    return rts_;
}

std::vector<bool> FakeLine::DtrChanges() {
    std::lock_guard<std::mutex> g(lock_);
    return dtrChanges_;
}

LineFormat FakeLine::Format() {
    std::lock_guard<std::mutex> g(lock_);
    return format_;
}

int FakeLine::Opens() {
    std::lock_guard<std::mutex> g(lock_);
    return opens_;
}

int FakeLine::Writes() {
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

void FakeLine::Open() {
    std::lock_guard<std::mutex> g(lock_);
    ++opens_;
}

void FakeLine::Pump() {
    while (sink_) {
        size_t room = sink_->Room();
        if (room == 0) return;
        uint8_t buffer[512];
        size_t n;
        {
            std::lock_guard<std::mutex> g(lock_);
            // With room for 600 and 1000 bytes waiting, this pass moves 512 and the next asks the
            // sink for its room again. The lock ends before Take, as the mutex is not recursive.
            n = std::min({room, sizeof buffer, input_.size() - inputPos_});
            input_.copy(reinterpret_cast<char*>(buffer), n, inputPos_);
            inputPos_ += n;
        }
        if (n == 0) return;
        sink_->Take(buffer, n);
    }
}

size_t FakeLine::Write(const uint8_t* data, size_t n) {
    std::lock_guard<std::mutex> g(lock_);
    // Without carrier the bytes are dropped but reported as taken, so the writer does not wait.
    if (!status_.carrier && !heldWithoutCarrier_) return n;
    // The comparison guards the unsigned subtraction, since room_ can be lowered below what is
    // held. With room_ 10, 8 held and n 5, it takes 2.
    size_t take = output_.size() >= room_ ? 0 : std::min(n, room_ - output_.size());
    output_.append(reinterpret_cast<const char*>(data), take);
    if (take > 0) ++writes_;
    if (take < n) roomWanted_ = true;
    return take;
}

size_t FakeLine::Unsent() {
    std::lock_guard<std::mutex> g(lock_);
    return status_.carrier ? output_.size() : 0;
}

bool FakeLine::Flush() {
    return Pending() == 0;
}

bool FakeLine::Prepare(std::vector<pollfd>&) {
    std::lock_guard<std::mutex> g(lock_);
    bool input = inputPos_ < input_.size();
    // Losing the carrier also ends a wait for room, even with output_ full.
    bool room = roomWanted_ && (!status_.carrier || output_.size() < room_);
    return room || (input && sink_ && sink_->Room() > 0);
}

unsigned FakeLine::Dispatch(const pollfd*, size_t) {
    unsigned end = EndTimeout;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (roomWanted_ && (!status_.carrier || output_.size() < room_)) {
            // Cleared so that one short Write yields one EndRoom.
            roomWanted_ = false;
            end |= EndRoom;
        }
    }
    // InputLeft and Pump lock for themselves, so the lock must be free here.
    size_t before = InputLeft();
    Pump();
    if (InputLeft() != before) end |= EndInput;
    return end;
}

ModemStatus FakeLine::ReadStatus() {
    std::lock_guard<std::mutex> g(lock_);
    return status_;
}

void FakeLine::SetDtr(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    // Repeats are not recorded: on, on, off leaves true, false.
    if (on != dtr_) dtrChanges_.push_back(on);
    dtr_ = on;
}

void FakeLine::SetRts(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    rts_ = on;
}

void FakeLine::Apply(const LineFormat& format) {
    std::lock_guard<std::mutex> g(lock_);
    format_ = format;
}

}  // namespace host
