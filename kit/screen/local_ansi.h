// The sysop's screen as the caller sees it: the subset of ANSI that BBS
// screens use (cursor moves, erase, colours, saved position), interpreted one
// character at a time onto the local console.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/records/short_string.h"

// Interpreter state for the whole run; a sequence may span two texts.
extern Str255 AnsiPending;  // ESC alone, or ESC "[" and digits and ";"

// The colours and switches side by side, so that the interpreter can take
// and set them as one word.
struct AnsiColours {
    uint16_t fore = 7;  // PC colour 0-15, plus 16 while blinking is merged in
    uint16_t back = 0;  // PC colour 0-7
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool changed = false;  // an attribute came since the last character written
};
extern AnsiColours AnsiColour;
inline constexpr uint16_t& AnsiFore = AnsiColour.fore;
inline constexpr uint16_t& AnsiBack = AnsiColour.back;
inline constexpr bool& AnsiBold = AnsiColour.bold;
inline constexpr bool& AnsiBlink = AnsiColour.blink;
inline constexpr bool& AnsiReverse = AnsiColour.reverse;
inline constexpr bool& AnsiChanged = AnsiColour.changed;

extern int16_t SavedRow;  // -1: no position saved
extern int16_t SavedColumn;

void LocalAnsiChar(char c);
// LocalAnsiChar for each character in order; plain runs go to the console in
// one write.
void LocalAnsiText(std::string_view text);
// LocalAnsiText, then the console's line end (crt::WriteLn).
void LocalAnsiLine(std::string_view text);
// Clears the local screen, keeping the status line when it is shown.
void ClearLocalScreen();

// The start values: nothing pending, light grey on black, no saved position.
void ResetLocalAnsi();
