// The sysop's screen as the caller sees it: the local ANSI interpreter.
#pragma once

// The start values: nothing pending, light grey on black, no saved position.
void ResetLocalAnsi();
