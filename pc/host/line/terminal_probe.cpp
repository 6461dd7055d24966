// The cursor-position answer ESC "[" row ";" column "R", found byte by byte.
#include "pc/host/line/terminal_probe.h"

namespace host {
namespace {

constexpr uint8_t Esc = 27;
// More digits than any screen's row or column: not an answer.
constexpr int MaxDigits = 4;

}  // namespace

void TerminalProbe::Release(std::string& out) {
    out += held_;
    held_.clear();
    state_ = State::Data;
}

void TerminalProbe::Feed(uint8_t byte, std::string& out) {
    if (Answered()) {
        out += static_cast<char>(byte);
        return;
    }
    bool digit = byte >= '0' && byte <= '9';
    switch (state_) {
        case State::Data:
            break;
        case State::Esc:
            if (byte == '[') {
                held_ += static_cast<char>(byte);
                state_ = State::Csi;
                digits_ = 0;
                return;
            }
            break;
        case State::Csi:
        case State::Row:
            if (digit && digits_ < MaxDigits) {
                held_ += static_cast<char>(byte);
                state_ = State::Row;
                ++digits_;
                return;
            }
            if (byte == ';' && state_ == State::Row) {
                held_ += static_cast<char>(byte);
                state_ = State::Column;
                digits_ = value_ = 0;
                return;
            }
            break;
        case State::Column:
            if (digit && digits_ < MaxDigits) {
                held_ += static_cast<char>(byte);
                value_ = value_ * 10 + (byte - '0');
                ++digits_;
                return;
            }
            if (byte == 'R' && digits_ > 0 && value_ > 0) {
                held_.clear();
                state_ = State::Data;
                column_ = value_;
                return;
            }
            break;
    }
    // No answer after all: what was held goes on, and this byte may begin one.
    Release(out);
    if (byte == Esc) {
        held_ += static_cast<char>(byte);
        state_ = State::Esc;
        return;
    }
    out += static_cast<char>(byte);
}

}  // namespace host
