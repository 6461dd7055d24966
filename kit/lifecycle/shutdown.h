// The two ends of a door run: CloseDoor after the application's normal end
// (the call stays up), DoorFail when the kit itself ends the call.
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"

void CloseDoor();
// Writes the node status, hangs up when asked, shows the reason on the local
// screen and ends the program with the code. Code 100 without a hang-up
// leaves a serial caller on line.
[[noreturn]] void DoorFail(uint8_t code, const Str255& reason, bool hangup);
// The reason the last DoorFail showed; empty before one.
const Str255& DoorEndReason();
