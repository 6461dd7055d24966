// The in-memory host line. Its poll descriptor is an eventfd that is
// readable exactly while input is waiting, like a socket's.
#include "tests/doubles/line_fake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace host {

FakeLine::FakeLine() {
    eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FakeLine::~FakeLine() {
    if (eventFd_ >= 0) close(eventFd_);
}

void FakeLine::SignalLocked() {
    bool want = inputPos_ < input_.size();
    if (want == signalled_) return;
    uint64_t v = 1;
    if (want) {
        ssize_t r = write(eventFd_, &v, sizeof v);
        (void)r;
    } else {
        ssize_t r = read(eventFd_, &v, sizeof v);
        (void)r;
    }
    signalled_ = want;
}

void FakeLine::PushInput(std::string_view bytes) {
    std::lock_guard<std::mutex> g(lock_);
    if (inputPos_ == input_.size()) {
        input_.clear();
        inputPos_ = 0;
    }
    input_.append(bytes);
    SignalLocked();
    changed_.notify_all();
}

std::string FakeLine::TakeOutput() {
    std::lock_guard<std::mutex> g(lock_);
    std::string out;
    out.swap(output_);
    changed_.notify_all();
    return out;
}

size_t FakeLine::InputLeft() {
    std::lock_guard<std::mutex> g(lock_);
    return input_.size() - inputPos_;
}

void FakeLine::SetCarrier(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    status_.carrier = on;
    changed_.notify_all();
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
    std::lock_guard<std::mutex> g(lock_);
    room_ = bytes;
    changed_.notify_all();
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

size_t FakeLine::Read(uint8_t* buffer, size_t max) {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = std::min(max, input_.size() - inputPos_);
    input_.copy(reinterpret_cast<char*>(buffer), n, inputPos_);
    inputPos_ += n;
    SignalLocked();
    return n;
}

size_t FakeLine::Write(const uint8_t* data, size_t n) {
    std::lock_guard<std::mutex> g(lock_);
    if (!status_.carrier) return n;
    size_t take = output_.size() >= room_ ? 0 : std::min(n, room_ - output_.size());
    output_.append(reinterpret_cast<const char*>(data), take);
    if (take > 0) ++writes_;
    return take;
}

bool FakeLine::Drain(int waitMs) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(waitMs),
                             [this] { return !status_.carrier || output_.empty(); });
}

bool FakeLine::WaitReadable(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms),
                             [this] { return inputPos_ < input_.size(); });
}

bool FakeLine::WaitWritable(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms),
                             [this] { return !status_.carrier || output_.size() < room_; });
}

ModemStatus FakeLine::Status() {
    std::lock_guard<std::mutex> g(lock_);
    return status_;
}

void FakeLine::SetDtr(bool on) {
    std::lock_guard<std::mutex> g(lock_);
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
