// The UTF-8 codec of host lines, over the console's CP437 glyph table.
#include "pc/host/line/utf8.h"

#include "pc/host/console/console.h"

namespace host {
namespace {

// Characters that terminals send for a CP437 glyph besides the table's own.
struct Alias {
    char32_t c;
    uint8_t byte;
};
constexpr Alias Aliases[] = {
    {0x03B2, 0xE1},  // beta for the sharp s that CP437 draws alike
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x2208, 0xEE},  // element-of for epsilon
};

uint8_t Cp437Byte(char32_t c) {
    if (c < 0x80) return static_cast<uint8_t>(c);
    // The symbol glyphs of the control codes come in as '?', never as controls.
    int b = Cp437FromUnicode(c);
    if (b >= 0x80) return static_cast<uint8_t>(b);
    for (const Alias& a : Aliases)
        if (a.c == c) return a.byte;
    return '?';
}

}  // namespace

void EncodeCp437AsUtf8(uint8_t byte, std::string& out) {
    if (!DrawnAsUtf8(byte))
        out += static_cast<char>(byte);
    else
        AppendUtf8(out, Cp437Glyph(byte));
}

void Utf8Decoder::Feed(uint8_t byte, std::string& out) {
    if (need_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (byte & 0x3F);
            if (--need_ == 0) Finish(out);
            return;
        }
        // A sequence cut short stands for one unknown character.
        need_ = 0;
        out += '?';
    }
    if (byte < 0x80) {
        out += static_cast<char>(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        code_ = byte & 0x1F;
        need_ = length_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        code_ = byte & 0x0F;
        need_ = length_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        code_ = byte & 0x07;
        need_ = length_ = 3;
    } else {
        out += '?';
    }
}

void Utf8Decoder::Finish(std::string& out) {
    static constexpr char32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
    bool valid =
        code_ >= Smallest[length_] && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
    out += static_cast<char>(valid ? Cp437Byte(code_) : '?');
}

}  // namespace host
