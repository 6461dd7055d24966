// The codec chain of a host line: telnet next to the wire, UTF-8 above it,
// and above that the DOS terminal's ways (today's keys in the forms a DOS
// caller's terminal sent, a clear screen that homes the cursor), each a pure
// class of its own. Bytes from the caller go up the chain, the door's bytes
// go down it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host/line/caller_keys.h"
#include "pc/host/line/clear_home.h"
#include "pc/host/line/out_buffer.h"
#include "pc/host/line/telnet.h"
#include "pc/host/line/utf8.h"

namespace host {

class LineCodecs {
  public:
    LineCodecs(bool telnet, bool utf8, bool dos)
        : telnet_(telnet), utf8_(utf8), dos_(dos), telnetCodec_(!dos) {}

    // What the line sends as a call starts (telnet's offer).
    std::string Opening();
    // Raw bytes from the caller: the door's data is appended to data, the
    // answers for the caller to reply.
    void Decode(const uint8_t* raw, size_t n, std::string& data, std::string& reply);
    // The door's output onto the wire while the buffer has room; how many
    // bytes were taken.
    size_t Encode(const uint8_t* data, size_t n, OutBuffer& out);
    // One byte of the door's output onto the wire.
    void Encode(uint8_t b, OutBuffer& out) {
        if (!telnet_ && !utf8_)
            out.Put(b);
        else
            EncodeCoded(b, out);
        if (dos_ && clearHome_.EndsClear(b))
            out.Append(ClearHomeCodec::Home, sizeof ClearHomeCodec::Home - 1);
    }

  private:
    void EncodeCoded(uint8_t b, OutBuffer& out);
    // Encode for a line without telnet and UTF-8.
    size_t EncodeDos(const uint8_t* data, size_t n, OutBuffer& out);
    // How many bytes from the start pass every codec as they are.
    size_t PlainRun(const uint8_t* data, size_t n) const;
    size_t SequenceRun(const uint8_t* data, size_t n, OutBuffer& out);
    bool telnet_, utf8_, dos_;
    TelnetCodec telnetCodec_;
    CallerKeys keys_;
    ClearHomeCodec clearHome_;
    Utf8Decoder utf8Decoder_;
};

}  // namespace host
