// The telnet codec: a byte-at-a-time state machine, so negotiation split
// across reads is taken out just the same.
#include "pc/host/line/telnet.h"

#include "pc/host/control_codes.h"

namespace host {
namespace {

using ctl::Cr;
using ctl::Lf;
using ctl::Nul;

bool WeDo(uint8_t option) {
    return option == TelnetEcho || option == TelnetSuppressGoAhead || option == TelnetBinary;
}
// What is kept of a subnegotiation: enough for a type of TypeLength with
// bytes among it that are dropped, and the window's four.
constexpr size_t SubLimit = 128;
constexpr uint8_t TypeIs = 0, TypeSend = 1;

void Put(std::string& out, uint8_t verb, uint8_t option) {
    out += static_cast<char>(TelnetIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

}  // namespace

std::string TelnetCodec::Offer() {
    std::string out;
    for (uint8_t option : {TelnetEcho, TelnetSuppressGoAhead}) {
        if (usOn_[option] || usAsked_[option]) continue;
        usAsked_[option] = true;
        Put(out, TelnetWill, option);
    }
    if (askTerminal_) {
        for (uint8_t option : {TelnetTerminalType, TelnetWindowSize}) {
            if (himOn_[option] || himAsked_[option]) continue;
            himAsked_[option] = true;
            Put(out, TelnetDo, option);
        }
    }
    return out;
}

bool TelnetCodec::Accepts(uint8_t option) const {
    return option == TelnetSuppressGoAhead || option == TelnetBinary ||
           (askTerminal_ && (option == TelnetTerminalType || option == TelnetWindowSize));
}

// TERMINAL-TYPE IS name, NAWS width height; the rest is not kept.
void TelnetCodec::Subnegotiation() {
    if (sub_.size() >= 2 && uint8_t(sub_[0]) == TelnetTerminalType && sub_[1] == TypeIs &&
        typeAwaited_) {
        typeAwaited_ = false;
        // The client's words reach the sysop's screen and the call log: only
        // printable ASCII of them.
        for (size_t i = 2; i < sub_.size() && terminal_.type.size() < TelnetTerminal::TypeLength;
             ++i)
            if (sub_[i] > ' ' && sub_[i] < 0x7F) terminal_.type += sub_[i];
    } else if (sub_.size() == 5 && uint8_t(sub_[0]) == TelnetWindowSize) {
        terminal_.columns = uint8_t(sub_[1]) << 8 | uint8_t(sub_[2]);
        terminal_.rows = uint8_t(sub_[3]) << 8 | uint8_t(sub_[4]);
    }
    sub_.clear();
}

void TelnetCodec::Send(uint8_t byte, std::string& wire) {
    wire += static_cast<char>(byte);
    if (byte == TelnetIac) wire += static_cast<char>(TelnetIac);
}

// Answers only a change of state, so two ends that both follow the rule
// never loop.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& reply) {
    switch (verb) {
        case TelnetDo:
            if (!WeDo(option)) {
                Put(reply, TelnetWont, option);
            } else if (!usOn_[option]) {
                if (!usAsked_[option]) Put(reply, TelnetWill, option);
                usOn_[option] = true;
            }
            usAsked_[option] = false;
            break;
        case TelnetDont:
            if (usOn_[option] && !usAsked_[option]) Put(reply, TelnetWont, option);
            usOn_[option] = false;
            usAsked_[option] = false;
            break;
        case TelnetWill:
            if (!Accepts(option)) {
                Put(reply, TelnetDont, option);
            } else if (!himOn_[option]) {
                if (!himAsked_[option]) Put(reply, TelnetDo, option);
                himOn_[option] = true;
                if (option == TelnetTerminalType) {
                    // The first type the client names is the one kept.
                    reply += {char(TelnetIac), char(TelnetSb),  char(TelnetTerminalType),
                              char(TypeSend),  char(TelnetIac), char(TelnetSe)};
                    typeAwaited_ = terminal_.type.empty();
                }
            }
            himAsked_[option] = false;
            break;
        case TelnetWont:
            if (himOn_[option] && !himAsked_[option]) Put(reply, TelnetDont, option);
            himOn_[option] = false;
            himAsked_[option] = false;
            if (option == TelnetTerminalType) typeAwaited_ = false;
            break;
    }
}

void TelnetCodec::Receive(const uint8_t* in, size_t n, std::string& data, std::string& reply) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (state_) {
            case State::AfterCr:
                state_ = State::Data;
                if (b == Nul || b == Lf) break;
                [[fallthrough]];
            case State::Data:
                if (b == TelnetIac) {
                    state_ = State::Iac;
                } else {
                    data += static_cast<char>(b);
                    if (b == Cr && foldLineEnds_) state_ = State::AfterCr;
                }
                break;
            case State::Iac:
                if (b == TelnetIac) {
                    data += static_cast<char>(TelnetIac);
                    state_ = State::Data;
                } else if (b >= TelnetWill && b <= TelnetDont) {
                    verb_ = b;
                    state_ = State::Option;
                } else if (b == TelnetSb) {
                    state_ = State::Sub;
                    sub_.clear();
                } else {
                    state_ = State::Data;  // NOP, GA, AYT, ...: nothing for the door
                }
                break;
            case State::Option:
                Negotiate(verb_, b, reply);
                state_ = State::Data;
                break;
            // Negotiation, never the caller's keys: only the terminal's type
            // and window are kept of it.
            case State::Sub:
                if (b == TelnetIac)
                    state_ = State::SubIac;
                else if (sub_.size() < SubLimit)
                    sub_ += static_cast<char>(b);
                break;
            // IAC SE ends it and IAC IAC is a data byte inside it; any other
            // command breaks it off and is taken as a command, so a client
            // that never sends SE cannot silence the line.
            case State::SubIac:
                if (b == TelnetSe) {
                    state_ = State::Data;
                    Subnegotiation();
                } else if (b == TelnetIac) {
                    state_ = State::Sub;
                    if (sub_.size() < SubLimit) sub_ += static_cast<char>(TelnetIac);
                } else {
                    state_ = State::Iac;
                    sub_.clear();
                    --i;
                }
                break;
        }
    }
}

}  // namespace host
