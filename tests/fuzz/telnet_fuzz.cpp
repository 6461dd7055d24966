// The telnet codec: the caller's bytes give the same data and answers
// whole or in pieces, never more data than came in, and the door's own
// bytes come through the codec of the other end as they were sent.
#include <string>

#include "pc/host/line/telnet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void Receive(host::TelnetCodec& codec, std::string_view bytes, std::string& data,
             std::string& reply) {
    codec.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data, reply);
}

// What a receiver makes of data sent with Send: CR NUL and CR LF arrive as CR.
std::string AsReceived(const std::string& sent) {
    std::string out;
    for (size_t i = 0; i < sent.size(); ++i) {
        out += sent[i];
        if (sent[i] == '\r' && i + 1 < sent.size() && (sent[i + 1] == '\0' || sent[i + 1] == '\n'))
            ++i;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    bool offer = input.Byte() & 1;
    std::string wire = input.Rest();
    FuzzInput cutter(bytes, size);
    std::vector<size_t> cuts = cutter.Cuts(wire.size(), 16);

    host::TelnetCodec whole, split;
    if (offer) {
        FUZZ_CHECK(whole.Offer() == split.Offer());
    }
    std::string data1, reply1, data2, reply2;
    Receive(whole, wire, data1, reply1);
    for (std::string_view piece : Pieces(wire, cuts))
        Receive(split, piece, data2, reply2);
    FUZZ_CHECK(data1 == data2);
    FUZZ_CHECK(reply1 == reply2);
    FUZZ_CHECK(data1.size() <= wire.size());
    // Every answer is a whole three-byte negotiation.
    FUZZ_CHECK(reply1.size() % 3 == 0);
    for (size_t i = 0; i < reply1.size(); i += 3) {
        FUZZ_CHECK(uint8_t(reply1[i]) == host::TelnetIac);
        FUZZ_CHECK(uint8_t(reply1[i + 1]) >= host::TelnetWill);
    }

    // The door's bytes, with IAC doubled on the wire, arrive unchanged.
    std::string sent;
    for (char c : wire)
        host::TelnetCodec::Send(uint8_t(c), sent);
    host::TelnetCodec receiver;
    std::string data3, reply3;
    Receive(receiver, sent, data3, reply3);
    FUZZ_CHECK(data3 == AsReceived(wire));
    FUZZ_CHECK(reply3.empty());
    return 0;
}
