// The codec chain of a host line: telnet next to the wire, UTF-8 above it,
// and above that the DOS terminal's ways (today's keys in the forms a DOS
// caller's terminal sent, a clear screen that homes the cursor), each a pure
// class of its own. Bytes from the caller go up the chain, the door's bytes
// go down it. On an `,auto` line the terminal probe stands above telnet as
// the call starts, and UTF-8 is switched on or off once it has answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host/line/caller_keys.h"
#include "pc/host/line/clear_home.h"
#include "pc/host/line/line.h"
#include "pc/host/line/out_buffer.h"
#include "pc/host/line/telnet.h"
#include "pc/host/line/terminal_probe.h"
#include "pc/host/line/utf8.h"

namespace host {

class LineCodecs {
  public:
    // detect: the caller's terminal is found out as the call starts (utf8 is
    // then what it finds).
    LineCodecs(bool telnet, bool utf8, bool dos, bool detect = false)
        : telnet_(telnet),
          utf8_(utf8 && !detect),
          dos_(dos),
          detect_(detect),
          detecting_(false),
          telnetCodec_(!dos, telnet && detect) {}

    // What the line sends as a call starts (telnet's offer, the probe).
    std::string Opening();

    // Finding the terminal out: until Decide the caller's keys are kept back
    // (Decode adds nothing to data), and the door's output must wait, as
    // its encoding is not known yet.
    bool Detecting() const { return detecting_; }
    // Everything asked has been answered: the probe, and the terminal type
    // where the client agreed to send it. A client answers telnet's asks as
    // they come, so one that has not by the probe's answer never will.
    bool Settled() const { return probe_.Answered() && !(telnet_ && telnetCodec_.AwaitingType()); }
    // Ends the finding out (answered or not): UTF-8 when the probe said so;
    // the keys kept meanwhile are appended to data; what goes to the caller
    // first (the probe's marks blanked) to wire.
    void Decide(std::string& data, std::string& wire);
    CallerTerminal Caller() const;
    // The caller's text kept back so far.
    size_t Kept() const { return kept_.size(); }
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
    // The caller's text after telnet and the probe through the keys and UTF-8.
    void DecodeKeys(std::string text, std::string& data);
    bool telnet_, utf8_, dos_;
    bool detect_, detecting_;
    bool looked_ = false;  // the opening asked: a call began
    TelnetCodec telnetCodec_;
    TerminalProbe probe_;
    std::string kept_;  // the caller's text while detecting
    CallerKeys keys_;
    ClearHomeCodec clearHome_;
    Utf8Decoder utf8Decoder_;
};

}  // namespace host
