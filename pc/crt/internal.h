// State shared by the files of the console, not offered to the kit.
#pragma once

#include <cstdint>

#include "pc/bus/bus.h"
#include "pc/host/console/console.h"

namespace crt::internal {

struct Screen {
    uint8_t* video = bus::Mem(0xB800, 0);
    uint16_t segment = 0xB800;
    int rows = 25;
    // Window and cursor in screen cells from 0; the window's edges inclusive.
    int left = 0, top = 0, right = 79, bottom = 24;
    int x = 0, y = 0;
    uint8_t attr = 0x07;
    uint8_t cursorStart = 6, cursorEnd = 7;
    bool blink = true;
    uint8_t border = 0;
    bool videoOn = true;
    unsigned sound = 0;
    unsigned bells = 0;
};
extern Screen screen;

// Set by every write to the screen; a key poll that follows output does not
// give the time slice away, so output loops that poll stay fast.
extern bool outputSincePoll;
extern bool terminalShown;

// Offers the screen to the terminal: at once when now is set, else only when
// the last picture is old enough.
void Offer(bool now);

void ResetScreen();
void ResetKeyboard();

}  // namespace crt::internal
