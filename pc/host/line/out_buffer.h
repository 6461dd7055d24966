// A line's output buffer: the bytes the door wrote, encoded for the wire,
// until the descriptor takes them. One contiguous block, so that a byte
// costs a store and a send takes everything held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace host {

class OutBuffer {
  public:
    // The most a single byte can grow to on the wire (UTF-8, then IAC doubling).
    static constexpr size_t MaxPerByte = 6;

    explicit OutBuffer(size_t capacity = 64 * 1024)
        : data_(new uint8_t[capacity + MaxPerByte]), capacity_(capacity) {}

    size_t Size() const { return tail_ - head_; }
    bool Full() const { return Size() >= capacity_; }
    const uint8_t* Data() const { return data_.get() + head_; }
    void Put(uint8_t b) {
        if (tail_ >= capacity_ && head_ > 0) Compact();
        data_[tail_++] = b;
    }
    // A codec's few bytes after one of the door's: the buffer was not full
    // before that byte, and MaxPerByte more always fit.
    void Append(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Put(static_cast<const uint8_t*>(p)[i]);
    }
    // What a copy may take before the buffer is full.
    size_t Room() const { return Full() ? 0 : capacity_ - Size(); }
    // n bytes, at most Room().
    void Copy(const uint8_t* p, size_t n) {
        if (tail_ + n > capacity_) Compact();
        std::memcpy(data_.get() + tail_, p, n);
        tail_ += n;
    }
    // Bytes of the line's own (telnet's offer and answers): what does not
    // fit is dropped, so a caller who sends and never reads cannot grow it.
    void Offer(const void* p, size_t n) {
        Copy(static_cast<const uint8_t*>(p), n < Room() ? n : Room());
    }
    void Consume(size_t n) {
        head_ += n;
        if (head_ == tail_) head_ = tail_ = 0;
    }
    void Clear() { head_ = tail_ = 0; }

  private:
    void Compact() {
        std::memmove(data_.get(), data_.get() + head_, tail_ - head_);
        tail_ -= head_;
        head_ = 0;
    }
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_;
    size_t head_ = 0, tail_ = 0;
};

}  // namespace host
