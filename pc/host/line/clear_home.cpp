// The clear-screen codec: watches the door's output for ED 2 and adds CUP.
#include "pc/host/line/clear_home.h"

namespace host {
namespace {

constexpr uint8_t Esc = 27;
constexpr int EraseDisplayAll = 2;
constexpr int MaxLength = 8;

}  // namespace

void ClearHomeCodec::Feed(uint8_t byte, std::string& out) {
    out += static_cast<char>(byte);
    switch (state_) {
        case State::Data:
            break;
        case State::Esc:
            if (byte == '[') {
                state_ = State::Csi;
                value_ = 0;
                length_ = 0;
                return;
            }
            state_ = State::Data;
            break;
        case State::Csi:
            if (byte >= '0' && byte <= '9' && length_ < MaxLength) {
                ++length_;
                if (value_ >= 0) value_ = value_ * 10 + (byte - '0');
                return;
            }
            if (byte >= 0x20 && byte <= 0x3F && length_ < MaxLength) {
                ++length_;
                value_ = -1;  // several parameters, or a private one
                return;
            }
            state_ = State::Data;
            // ED 2: the display is erased.
            if (byte == 'J' && length_ > 0 && value_ == EraseDisplayAll) out += "\x1b[H";
            break;
    }
    if (byte == Esc) state_ = State::Esc;
}

}  // namespace host
