// The `,utf8` codec of a host line: CP437 out as UTF-8, UTF-8 in as CP437.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Out: bytes below 128 pass unchanged (control bytes and ANSI sequences
// included); 128 to 255 become their characters in UTF-8.
void EncodeCp437AsUtf8(uint8_t byte, std::string& out);

// In: UTF-8 from the caller's terminal, one byte at a time (a character may
// be split across reads). Characters below 128 pass; others become their
// CP437 byte, or '?' when CP437 has none or the bytes are no valid UTF-8.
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
