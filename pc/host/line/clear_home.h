// The door's output as a DOS ANSI terminal takes it: there, erasing the
// display (ESC "[2J") also homes the cursor; today's terminals leave it
// where it was, so ESC "[H" follows every such sequence on its way out.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class ClearHomeCodec {
  public:
    // One byte of the door's output; it goes out at once, in any pieces.
    void Feed(uint8_t byte, std::string& out);

  private:
    enum class State { Data, Esc, Csi };
    State state_ = State::Data;
    int value_ = 0;  // the parameter so far; -1 once it is not a lone number
    int length_ = 0;
};

}  // namespace host
