// The kit's line editor: keys from WaitKey, echo on both screens and the
// capture file, backspace at the end of the line only.
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"

// Up to maxLength characters until Enter; the line end is echoed and counted.
// typed: what the line holds already, echoed first (a line taken up again).
Str255 ReadLine(int16_t maxLength, const Str255& typed = {});
// As ReadLine, but nothing is echoed at the end and no line is counted.
Str255 ReadLineBare(int16_t maxLength);
// True when the last line ended because a sysop's chat ended, not by an
// Enter: the door may ask again, with what was typed.
bool LineEndedByChat();
