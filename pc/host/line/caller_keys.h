// What today's terminals send for a key, in the form a DOS caller's terminal
// sent it: the door's key wait knows Backspace as 8, Enter as CR, and a
// cursor key as ESC "[" and one letter, which it drops whole.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// DEL (127), the Backspace of most terminals, arrives as backspace (8).
class DeleteAsBackspace {
  public:
    void Feed(uint8_t byte, std::string& out);
};

// Enter as one CR: a LF or NUL that is the very next byte after a CR is
// dropped (CR LF, CR NUL, however far apart they come); every other LF (a
// client that ends its lines with LF) becomes CR.
class LineEndAsCr {
  public:
    void Feed(uint8_t byte, std::string& out);

  private:
    bool afterCr_ = false;
};

// A key's whole escape sequence (ESC "[" parameters final, ESC "O" letter,
// the Linux console's ESC "[" "[" letter) arrives as ESC "[" and one letter:
// the final when it is a letter, else "Z". A sequence broken by another byte
// or too long to be a key ends there, its letter first. ESC before anything
// else passes as it came.
class KeySequenceFolder {
  public:
    void Feed(uint8_t byte, std::string& out);

  private:
    enum class State { Data, Esc, Csi, Ss3 };
    State state_ = State::Data;
    int length_ = 0;  // parameter and intermediate bytes so far
};

// The caller's keys through all three, one byte at a time (a key may be
// split across reads): sequences first, then line ends, then DEL.
class CallerKeys {
  public:
    void Feed(uint8_t byte, std::string& out);

  private:
    KeySequenceFolder sequences_;
    LineEndAsCr lineEnds_;
    DeleteAsBackspace deletes_;
};

}  // namespace host
