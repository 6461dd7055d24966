// The control characters and the grammar of a control sequence (ESC "[",
// parameter and intermediate bytes, a final byte) as the host's codecs and
// the sysop's terminal read them: one definition for all of them.
#pragma once

#include <cstdint>

namespace host::ctl {

inline constexpr uint8_t Nul = 0;
inline constexpr uint8_t Backspace = 8;
inline constexpr uint8_t Lf = 10;
inline constexpr uint8_t Cr = 13;
inline constexpr uint8_t Esc = 27;
inline constexpr uint8_t Del = 127;

// Bytes 20h to 3Fh go between a sequence's introducer and its final byte.
constexpr bool IsParameterOrIntermediate(int b) {
    return b >= 0x20 && b <= 0x3F;
}
// Bytes 40h to 7Eh end a sequence.
constexpr bool IsFinal(int b) {
    return b >= 0x40 && b <= 0x7E;
}

}  // namespace host::ctl
