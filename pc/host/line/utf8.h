// The `,utf8` codec of a host line: CP437 out as UTF-8, UTF-8 in as CP437.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The bytes that a terminal acts on and the door sends to be acted on: NUL
// (padding), BEL, BS, HT, LF, VT, FF, CR and ESC. They pass unchanged; every
// other byte is a glyph of CP437 (docs/design.md says why for each).
constexpr bool KeptAsControl(uint8_t byte) {
    return byte == 0 || (byte >= 7 && byte <= 13) || byte == 27;
}
// The bytes that leave a UTF-8 line as a character of more than one byte:
// the glyphs of the other control codes, DEL's and the upper half's.
constexpr bool DrawnAsUtf8(uint8_t byte) {
    return byte >= 0x7F || (byte < 0x20 && !KeptAsControl(byte));
}

// Out: printable ASCII and the kept controls pass unchanged (ANSI sequences
// included); every other byte becomes its CP437 glyph in UTF-8.
void EncodeCp437AsUtf8(uint8_t byte, std::string& out);

// In: UTF-8 from the caller's terminal, one byte at a time (a character may
// be split across reads). Characters below 128 pass; others become their
// CP437 byte, or '?' when CP437 has none or the bytes are no valid UTF-8.
// The glyphs of control codes and of DEL come in as '?': a pasted arrow
// must not become XON, XOFF or a Backspace.
class Utf8Decoder {
  public:
    void Feed(uint8_t byte, std::string& out);

  private:
    void Finish(std::string& out);
    char32_t code_ = 0;
    int need_ = 0;  // continuation bytes still expected
    int length_ = 0;
};

}  // namespace host
