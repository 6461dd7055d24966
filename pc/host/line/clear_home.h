// The door's output as a DOS ANSI terminal takes it: there, erasing the
// display (ESC "[2J") also homes the cursor; today's terminals leave it
// where it was, so ESC "[H" follows every such sequence on its way out.
#pragma once

#include <cstdint>

namespace host {

class ClearHomeCodec {
  public:
    static constexpr char Home[] = "\x1b[H";

    // Watches one byte of the door's output, which goes out as it is; true
    // when it ends an erase of the display, so that Home goes out after it.
    bool EndsClear(uint8_t byte) {
        if (state_ == State::Data && byte != Esc) return false;
        return Step(byte);
    }

    // Between sequences: only ESC can begin one.
    bool Idle() const { return state_ == State::Data; }
    static constexpr uint8_t Esc = 27;

  private:
    enum class State { Data, Esc, Csi };
    bool Step(uint8_t byte);
    State state_ = State::Data;
    int value_ = 0;  // the parameter so far; -1 once it is not a lone number
    int length_ = 0;
};

}  // namespace host
