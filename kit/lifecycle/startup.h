// The door's start: command line, environment, the BBS's records, string
// table, serial line, capture file, status line and the local window.
#pragma once

#include <cstdint>

#include "kit/records/records.h"
#include "pc/dos/dos.h"

// Ends the program with exit code 1 and a message on the local screen when
// VELDAN, the node number or CONFIG.<node> is missing; returns when the door
// is ready to talk to the caller.
void StartDoor();

// The local cursor (from 1) as StartDoor found it before the status line.
extern uint8_t SavedCursorX;
extern uint8_t SavedCursorY;

// Forget the saved cursor (tests).
void ResetStartup();
