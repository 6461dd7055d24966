// The clear-screen codec: watches the door's output for ED 2 (erase display).
#include "pc/host/line/clear_home.h"

namespace host {
namespace {

constexpr int EraseDisplayAll = 2;
// Eight digits at most keep value_ below 100000000, well inside an int.
constexpr int MaxLength = 8;

}  // namespace

bool ClearHomeCodec::Step(uint8_t byte) {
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
            if (byte >= 0x20 && byte <= 0x3F && length_ < MaxLength) {
                ++length_;
                // Lasts until the next ESC [, since digits extend only a value of 0 or more: ESC [
                // 0 ; 2 J is no erase, ESC [ 0 2 J is one.
                value_ = -1;  // several parameters, or a private one
                return false;
            }
            state_ = State::Data;
            if (byte == 'J' && length_ > 0 && value_ == EraseDisplayAll) return true;
            break;
    }
    // A byte that ended a sequence early is tested here too, so in ESC ESC [ 2 J the second ESC
    // starts afresh.
    if (byte == Esc) state_ = State::Esc;
    return false;
}

}  // namespace host
