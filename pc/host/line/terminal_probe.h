// The cursor-position probe of an `,auto` line: a character that is two
// bytes in UTF-8, then the terminal is asked where its cursor stands. A
// UTF-8 terminal has moved one column, a CP437 one two (a glyph a byte);
// one that never answers is taken as CP437. The answer is the line's, never
// the door's keys: it is taken out of what the caller sends, and every other
// byte goes on in its order.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class TerminalProbe {
  public:
    // Carriage return, "e" acute in UTF-8, the request for the cursor's place.
    static constexpr char Question[] = "\r\xC3\xA9\x1b[6n";
    // After the answer or the wait: what the probe left on a line blanked
    // (the request shown as text by a terminal without ANSI included).
    static constexpr char Blank[] = "\r        \r";

    // A byte from the caller (after telnet). Until the first answer has come,
    // bytes that may begin one are held; the rest, and held bytes that turn
    // out to be no answer, go to out.
    void Feed(uint8_t byte, std::string& out);
    // The end of what one read brought: held bytes go on, so that a key
    // (a lone ESC) is not kept back waiting for the next read. Only once the
    // line has stopped waiting for the answer: a late one that comes whole
    // in a read is still taken out.
    void EndOfRead(std::string& out) { Release(out); }

    bool Answered() const { return column_ > 0; }
    // The column the answer reported (1 the first), 0 before one.
    int Column() const { return column_; }
    // The terminal took the character as one: UTF-8.
    bool Utf8() const { return column_ == 2; }

  private:
    void Release(std::string& out);
    enum class State { Data, Esc, Csi, Row, Column };
    State state_ = State::Data;
    std::string held_;
    int digits_ = 0;
    int value_ = 0;
    int column_ = 0;
};

}  // namespace host
