// The node's activity log LOG<node>.TXT in the data directory: time-stamped
// lines that the door appends (the start and end of each chat).
#pragma once

#include "kit/records/short_string.h"

// A text gives "hh:mm:ss  text"; an empty text gives a dated rule. Nothing is
// written during a local call, and a failed write loses the line quietly.
void LogLine(const Str255& text);
