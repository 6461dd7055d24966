// The kit's text and clock helpers. Each takes and gives texts of up to 255
// characters and keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/records/short_string.h"

// The path without its last character when that is a backslash.
Str255 NoTrailingSlash(const Str255& path);
// The text without colour codes (@Xbf, @xbf), at most PlainTextMax characters.
constexpr size_t PlainTextMax = 79;
Str255 PlainText(const Str255& text);
// a to z turned into A to Z, every other byte as it is.
Str255 UpperText(const Str255& text);
// Cut to width; with pad, blanks appended up to width.
Str255 FitText(const Str255& text, int width, bool pad);
// The n-th word (from 1) of blank-separated words; empty when there is none.
Str255 NthWord(const Str255& text, int n);
// Decimal with optional sign, or hexadecimal after "$", leading blanks
// allowed; 0 for anything that is not a 16-bit number.
int16_t TextToNum(const Str255& text);
// Right-aligned in at least width characters; width 0 gives the bare digits.
Str255 NumText(int16_t n, int width);
Str255 LongText(int32_t n, int width);
// One "0" in front of a single digit: 7 gives 07, 123 stays 123.
Str255 TwoDigits(int32_t n);
// Rounded to a whole number, no decimal point, right-aligned in width.
Str255 RealText(double x, int width);
// The clock: hh:mm:ss, hh:mm, and the date as mm-dd-yy.
Str255 ClockText();
Str255 ShortClockText();
Str255 DateText();

// Seconds in whole minute boundaries from one hh:mm:ss time to another,
// forward and wrapping at midnight. 2147483647 for a text that is not a time
// (not 8 characters, or hours and minutes not 00-23 and 00-59).
int32_t SecondsUntil(const Str255& from, const Str255& to);
