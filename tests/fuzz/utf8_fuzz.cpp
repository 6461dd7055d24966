// The UTF-8 codec: every CP437 byte comes back as itself through its UTF-8
// form (a drawn control's glyph as '?'), the decoder gives no more bytes
// than it was fed and the same whatever pieces they came in, and a valid
// UTF-8 text of CP437 characters round-trips.
#include <string>

#include "pc/host/line/utf8.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string in(reinterpret_cast<const char*>(bytes), size);

    // Decoding arbitrary bytes: at most one byte out per byte in, and
    // fed in two halves through the same decoder as whole.
    host::Utf8Decoder whole, split;
    std::string out1, out2;
    for (char c : in)
        whole.Feed(uint8_t(c), out1);
    size_t half = size / 2;
    for (size_t i = 0; i < half; ++i)
        split.Feed(uint8_t(in[i]), out2);
    for (size_t i = half; i < size; ++i)
        split.Feed(uint8_t(in[i]), out2);
    FUZZ_CHECK(out1 == out2);
    FUZZ_CHECK(out1.size() <= size);
    for (size_t i = 0; i < out1.size(); ++i) {
        // ASCII passes: a decoded byte below 128 stood as itself in the input.
        if (uint8_t(out1[i]) < 128 && out1[i] != '?')
            FUZZ_CHECK(in.find(out1[i]) != std::string::npos);
    }

    // CP437 out and back.
    std::string utf8;
    for (char c : in)
        host::EncodeCp437AsUtf8(uint8_t(c), utf8);
    FUZZ_CHECK(utf8.size() >= size && utf8.size() <= 3 * size);
    host::Utf8Decoder back;
    std::string cp437;
    for (char c : utf8)
        back.Feed(uint8_t(c), cp437);
    // The glyphs of the controls that are drawn come back as '?'.
    std::string want = in;
    for (char& c : want)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F)
            if (!host::KeptAsControl(uint8_t(c))) c = '?';
    FUZZ_CHECK(cp437 == want);
    return 0;
}
