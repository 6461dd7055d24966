// Line chat: the sysop and the caller type into one running text, each in
// a colour of their own, with word wrap and WORDWRAP.CFG's abbreviations.
#pragma once

#include <cstdint>

// Start kind 2 shows CHATSTA1, any other CHATSTAR. Ends with ESC or F1 at
// the local keyboard.
void LineChat(uint8_t startKind);
