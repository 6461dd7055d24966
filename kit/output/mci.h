// The MCI interpreter: colour codes, "@CLS@", name codes and width suffixes
// expanded into the text that a sink receives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/records/short_string.h"

// Codes that act (pause, delay, hang-up) act only in the live pass.
enum MciPass : uint8_t { LivePass, CapturePass };

// The expansion goes into three parts in order (at most 254 + 254 + 255
// characters); what does not fit is dropped.
void ExpandMci(const Str255& text, Str255& part1, Str255& part2, Str255& part3, MciPass pass);

// The caller's emulation is ANSI: colour codes and "@CLS@" become escape
// sequences for the caller (for any other, colour codes give nothing).
bool AnsiCaller();
// The escape sequence that the colour code "@X" background foreground gives
// an ANSI caller, written to out (which has room for ColourSequenceRoom
// characters); its length.
constexpr size_t ColourSequenceRoom = 12;
size_t ColourSequence(char background, char foreground, char* out);

// A name code that matched: its value, the letters it took after the "@"
// (the name and any arguments), and the length a width suffix takes for it
// (-1: the recorded length stays as it was).
struct MciNameResult {
    Str255 value;
    size_t used = 0;
    int recordedLength = -1;
};

// The name code whose first letter is text[pos] (from 0), with its action:
// the first of the board's 48 names that the text begins with.
bool LookupMciName(const Str255& text, size_t pos, MciPass pass, MciNameResult& result);

// The scan over any name lookup; ExpandMci is the scan over LookupMciName.
// Tests give it a few names of their own.
using MciLookup = bool (*)(const Str255& text, size_t pos, MciPass pass, MciNameResult& result);
void ExpandMciWith(MciLookup lookup, const Str255& text, Str255& part1, Str255& part2,
                   Str255& part3, MciPass pass);
