// The line's codecs on the caller's side of a line without telnet and
// UTF-8: what the caller sends (DEL, line ends, key sequences) and what the
// door sends (a clear screen that homes). Each gives the same whole as in
// pieces; printable bytes pass unchanged; every Enter counts once; no DEL
// or LF reaches the door.
#include <algorithm>
#include <iterator>
#include <string>

#include "pc/host/line/codecs.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string Decode(host::LineCodecs& codecs, std::string_view bytes) {
    std::string data, reply;
    codecs.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data, reply);
    FUZZ_CHECK(reply.empty());
    return data;
}

// The door's bytes onto the wire in the runs that the buffer takes.
std::string Encode(host::LineCodecs& codecs, std::string_view bytes) {
    std::string wire;
    host::OutBuffer out(64);
    auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        size_t took = codecs.Encode(p + at, bytes.size() - at, out);
        FUZZ_CHECK(took > 0 || out.Full());
        at += took;
        wire.append(reinterpret_cast<const char*>(out.Data()), out.Size());
        out.Consume(out.Size());
    }
    return wire;
}

bool Printable(char c) {
    return c >= 0x20 && c <= 0x7E;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    std::string text = input.Rest();
    FuzzInput cutter(bytes, size);
    std::vector<size_t> cuts = cutter.Cuts(text.size(), 16);

    // The caller's keys: whole, in pieces and a byte at a time alike.
    host::LineCodecs whole(false, false, true), split(false, false, true),
        single(false, false, true);
    std::string keys = Decode(whole, text), pieces, bytewise;
    for (std::string_view piece : Pieces(text, cuts))
        pieces += Decode(split, piece);
    for (char c : text)
        bytewise += Decode(single, std::string_view(&c, 1));
    FUZZ_CHECK(keys == pieces);
    FUZZ_CHECK(keys == bytewise);
    FUZZ_CHECK(keys.find('\x7f') == std::string::npos);
    FUZZ_CHECK(keys.find('\n') == std::string::npos);
    // A key's sequence cut short gains one letter at most.
    FUZZ_CHECK(keys.size() <= text.size() + size_t(std::count(text.begin(), text.end(), '\x1b')));
    // Every CR is an Enter, and so is every LF but the one right after a CR.
    size_t enters = 0;
    for (size_t i = 0; i < text.size(); ++i)
        enters += text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
    FUZZ_CHECK(size_t(std::count(keys.begin(), keys.end(), '\r')) == enters);

    // The door's output: runs give what a byte at a time gives.
    host::LineCodecs runs(false, false, true), steps(false, false, true);
    std::string wire = Encode(runs, text);
    host::OutBuffer one(text.size() * 4 + 16);
    for (char c : text)
        steps.Encode(uint8_t(c), one);
    FUZZ_CHECK(wire == std::string(reinterpret_cast<const char*>(one.Data()), one.Size()));

    // Printable bytes pass both ways as they are.
    std::string plain;
    std::copy_if(text.begin(), text.end(), std::back_inserter(plain), Printable);
    host::LineCodecs in(false, false, true), out(false, false, true);
    FUZZ_CHECK(Decode(in, plain) == plain);
    FUZZ_CHECK(Encode(out, plain) == plain);
    return 0;
}
