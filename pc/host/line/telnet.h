// Telnet on a host line: negotiation taken out of what the caller sends, IAC
// doubled in what the door sends, the door offering echo and suppress-go-ahead.
#pragma once

#include <cstdint>
#include <string>

namespace host {

constexpr uint8_t TelnetIac = 255;
constexpr uint8_t TelnetDont = 254;
constexpr uint8_t TelnetDo = 253;
constexpr uint8_t TelnetWont = 252;
constexpr uint8_t TelnetWill = 251;
constexpr uint8_t TelnetSb = 250;
constexpr uint8_t TelnetSe = 240;
constexpr uint8_t TelnetBinary = 0;
constexpr uint8_t TelnetEcho = 1;
constexpr uint8_t TelnetSuppressGoAhead = 3;
constexpr uint8_t TelnetTerminalType = 24;
constexpr uint8_t TelnetWindowSize = 31;  // NAWS

// The caller's terminal as the client told it: its type (printable ASCII
// only, at most TypeLength characters) and its window (0 when not told).
struct TelnetTerminal {
    static constexpr size_t TypeLength = 40;
    std::string type;
    int columns = 0, rows = 0;
};

class TelnetCodec {
  public:
    // foldLineEnds: CR NUL and CR LF arrive as CR. A line whose keys fold
    // their own line ends takes them as they came, so that a bare LF after
    // CR LF stays an Enter of its own. askTerminal: the offer also asks for
    // the terminal's type and window.
    explicit TelnetCodec(bool foldLineEnds = true, bool askTerminal = false)
        : foldLineEnds_(foldLineEnds), askTerminal_(askTerminal) {}
    // The door's opening offer: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD,
    // and when asking, IAC DO TERMINAL-TYPE, IAC DO NAWS.
    std::string Offer();
    // Bytes from the caller, in any pieces: the data goes to data, answers to
    // the caller's requests go to reply.
    void Receive(const uint8_t* in, size_t n, std::string& data, std::string& reply);
    // One byte of the door's output onto the wire.
    static void Send(uint8_t byte, std::string& wire);

    const TelnetTerminal& Terminal() const { return terminal_; }
    // The client agreed to name its terminal's type and has not yet.
    bool AwaitingType() const { return typeAwaited_; }

  private:
    enum class State { Data, AfterCr, Iac, Option, Sub, SubIac };
    void Negotiate(uint8_t verb, uint8_t option, std::string& reply);
    bool foldLineEnds_;
    bool Accepts(uint8_t option) const;
    void Subnegotiation();
    bool askTerminal_;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool usOn_[256] = {};      // options the door performs
    bool usAsked_[256] = {};   // offered by the door, not yet answered
    bool himOn_[256] = {};     // options the caller performs
    bool himAsked_[256] = {};  // asked of the caller, not yet answered
    bool typeAwaited_ = false;
    std::string sub_;  // a subnegotiation's bytes so far, bounded
    TelnetTerminal terminal_;
};

}  // namespace host
