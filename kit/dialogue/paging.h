// Paging: the more prompt, the page prompt at a full page, and the erasing of
// a prompt from its line.
#pragma once

#include <cstdint>

// String 71, any key, then the prompt is rubbed out.
void MorePrompt();
// String 72 and a short answer: "NS" non-stop, "N" stop, anything else goes on.
void PagePrompt();
// n columns left, n blanks, n columns left again.
void EraseBack(uint8_t n);
