// The sysop's two-row status line above the door's window: the caller's
// name, minutes left and flag letters, and a page of details below.
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"

// The page that the incoming-call alarm selects.
constexpr uint8_t IncomingCallPage = 16;

void DrawStatusLine();
void ClearStatusLine();
// The next event in one line of 50 characters (page 3 shows the first 28).
Str255 EventText();

// The two rows as DrawStatusLine writes them (80 characters or more).
Str255 StatusRowOne();
Str255 StatusRowTwo();
