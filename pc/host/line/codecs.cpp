#include "pc/host/line/codecs.h"

namespace host {

std::string LineCodecs::Opening() {
    return telnet_ ? telnetCodec_.Offer() : std::string();
}

void LineCodecs::Decode(const uint8_t* raw, size_t n, std::string& data, std::string& reply) {
    if (!utf8_ && !dos_) {
        if (telnet_)
            telnetCodec_.Receive(raw, n, data, reply);
        else
            data.append(reinterpret_cast<const char*>(raw), n);
        return;
    }
    std::string text;
    if (telnet_)
        telnetCodec_.Receive(raw, n, text, reply);
    else
        text.assign(reinterpret_cast<const char*>(raw), n);
    if (dos_) {
        std::string keys;
        for (char c : text)
            keys_.Feed(static_cast<uint8_t>(c), keys);
        text.swap(keys);
    }
    if (!utf8_) {
        data += text;
        return;
    }
    for (char c : text)
        utf8Decoder_.Feed(static_cast<uint8_t>(c), data);
}

void LineCodecs::EncodeCoded(uint8_t b, OutBuffer& out) {
    auto wire = [&](uint8_t w) {
        out.Put(w);
        if (telnet_ && w == TelnetIac) out.Put(TelnetIac);
    };
    if (utf8_ && b >= 0x80) {
        std::string u;
        EncodeCp437AsUtf8(b, u);
        for (char c : u)
            wire(static_cast<uint8_t>(c));
        return;
    }
    wire(b);
}

}  // namespace host
