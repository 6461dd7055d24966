// The door's output as a DOS ANSI terminal takes it: there, erasing the
// display (ESC "[2J") also homes the cursor; today's terminals leave it
// where it was, so ESC "[H" follows every such sequence on its way out.
// Inline: the door's colour sequences pass it a byte at a time.
#pragma once

#include <cstdint>

#include "pc/host/control_codes.h"

namespace host {

class ClearHomeCodec {
  public:
    static constexpr char Home[] = "\x1b[H";

    // Watches one byte of the door's output, which goes out as it is; true
    // when it ends an erase of the display, so that Home goes out after it.
    bool EndsClear(uint8_t byte) {
        if (state_ == State::Data && byte != Esc) return false;
        return Step(byte);
    }

    // Between sequences: only ESC can begin one.
    bool Idle() const { return state_ == State::Data; }
    // From Idle, a control sequence that stands whole at the start of data
    // and ends in a byte below 80h other than ESC: its length, and whether
    // it erases the display, as EndsClear would find byte by byte. 0 for
    // anything else, which takes EndsClear.
    static size_t WholeSequence(const uint8_t* data, size_t n, bool& clear) {
        if (n < 3 || data[0] != Esc || data[1] != '[') return 0;
        size_t j = 2, last = n < 2 + MaxLength ? n : 2 + MaxLength;
        while (j < last && static_cast<uint8_t>(data[j] - 0x20) <= 0x1F)
            ++j;
        if (j == n || data[j] == Esc || data[j] >= 0x80) return 0;
        clear = false;
        if (data[j] == 'J' && j > 2) {
            int value = 0;
            for (size_t k = 2; k < j && value >= 0; ++k)
                value = data[k] >= '0' && data[k] <= '9' ? value * 10 + (data[k] - '0') : -1;
            clear = value == EraseDisplayAll;
        }
        return j + 1;
    }
    static constexpr uint8_t Esc = ctl::Esc;

    // From Idle, the byte at data[k] being 'J': whether it ends an erase of
    // the display that begins in data (an ESC begins a sequence whatever came
    // before it, so one that stands whole is known from its end).
    static bool EndsClearAt(const uint8_t* data, size_t k) {
        size_t q = k;
        int value = 0, scale = 1;
        while (q > 0 && k - q < MaxLength && static_cast<uint8_t>(data[q - 1] - 0x20) <= 0x1F) {
            uint8_t b = data[--q];
            value = b >= '0' && b <= '9' && value >= 0 ? value + (b - '0') * scale : -1;
            scale = scale < 100000000 ? scale * 10 : scale;
        }
        return q < k && q >= 2 && data[q - 1] == '[' && data[q - 2] == Esc &&
               value == EraseDisplayAll;
    }
    // From Idle, after data went out with no erase of the display ending in
    // it: the state that its last bytes leave (a sequence cut at the end).
    void After(const uint8_t* data, size_t n) {
        size_t from = n > MaxLength + 2 ? n - (MaxLength + 2) : 0;
        for (size_t e = n; e > from; --e)
            if (data[e - 1] == Esc) {
                for (size_t i = e - 1; i < n; ++i)
                    Step(data[i]);
                return;
            }
    }

  private:
    enum class State { Data, Esc, Csi };
    bool Step(uint8_t byte) {
        switch (state_) {
            case State::Data:
                break;
            case State::Esc:
                if (byte == '[') {
                    state_ = State::Csi;
                    value_ = 0;
                    length_ = 0;
                    return false;
                }
                state_ = State::Data;
                break;
            case State::Csi:
                if (byte >= '0' && byte <= '9' && length_ < MaxLength) {
                    ++length_;
                    if (value_ >= 0) value_ = value_ * 10 + (byte - '0');
                    return false;
                }
                if (ctl::IsParameterOrIntermediate(byte) && length_ < MaxLength) {
                    ++length_;
                    value_ = -1;  // several parameters, or a private one
                    return false;
                }
                state_ = State::Data;
                if (byte == 'J' && length_ > 0 && value_ == EraseDisplayAll) return true;
                break;
        }
        if (byte == Esc) state_ = State::Esc;
        return false;
    }
    static constexpr int EraseDisplayAll = 2;
    static constexpr int MaxLength = 8;
    State state_ = State::Data;
    int value_ = 0;  // the parameter so far; -1 once it is not a lone number
    int length_ = 0;
};

}  // namespace host
