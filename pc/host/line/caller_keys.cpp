// The caller's key codecs: small byte-at-a-time state machines.
#include "pc/host/line/caller_keys.h"

#include "pc/host/control_codes.h"

namespace host {
namespace {

using namespace ctl;

// Longer than any key's parameters: a stray ESC "[" must not eat the typing.
constexpr int MaxSequenceLength = 16;
constexpr char Filler = 'Z';

bool IsLetter(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

}  // namespace

void DeleteAsBackspace::Feed(uint8_t byte, std::string& out) {
    out += static_cast<char>(byte == Del ? Backspace : byte);
}

// Only a CR the caller sent arms the fold: a LF that became CR does not, so
// a client that ends its lines with LF gets an Enter for every one.
void LineEndAsCr::Feed(uint8_t byte, std::string& out) {
    bool afterCr = afterCr_;
    afterCr_ = byte == Cr;
    if (afterCr && (byte == Lf || byte == Nul)) return;
    out += static_cast<char>(byte == Lf ? Cr : byte);
}

// ESC and the bracket go out as they arrive; parameters are swallowed and the final closes the
// key. ESC [ 3 ~ becomes ESC [ Z, and ESC O A becomes ESC [ A.
void KeySequenceFolder::Feed(uint8_t byte, std::string& out) {
    switch (state_) {
        case State::Data:
            break;
        case State::Esc:
            if (byte == '[' || byte == 'O') {
                out += '[';
                state_ = byte == '[' ? State::Csi : State::Ss3;
                length_ = 0;
                return;
            }
            state_ = State::Data;
            break;
        case State::Csi:
        case State::Ss3:
            // The second bracket lies in the range of finals, so without this case it would end
            // the sequence as Z and the key's letter would pass as typing.
            if (state_ == State::Csi && length_ == 0 && byte == '[') {
                ++length_;  // the Linux console's F1 to F5
                return;
            }
            if (IsParameterOrIntermediate(byte) && length_ < MaxSequenceLength) {
                ++length_;
                return;
            }
            state_ = State::Data;
            if (IsFinal(byte) && !IsParameterOrIntermediate(byte)) {
                out += static_cast<char>(IsLetter(byte) ? byte : Filler);
                return;
            }
            // Cut short: the sequence ends here, and this byte is the caller's.
            out += Filler;
            break;
    }
    // A byte that broke a sequence also comes here, so an ESC among them begins the next one: ESC
    // [ 1 ESC [ A gives ESC [ Z ESC [ A.
    out += static_cast<char>(byte);
    if (byte == Esc) state_ = State::Esc;
}

void CallerKeys::Feed(uint8_t byte, std::string& out) {
    // A stage may give no byte or, for a broken sequence, two, hence the strings between them. A
    // CR that cuts a sequence short still reaches the line-end stage, which then drops the LF
    // behind it.
    std::string folded, ended;
    sequences_.Feed(byte, folded);
    for (char c : folded)
        lineEnds_.Feed(static_cast<uint8_t>(c), ended);
    for (char c : ended)
        deletes_.Feed(static_cast<uint8_t>(c), out);
}

}  // namespace host
