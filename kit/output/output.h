// The output pipeline: every text for the caller goes, in this order, to the
// local screen, the capture file and the caller's line.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/records/short_string.h"

// Expanded (MCI codes) to all three sinks; PrintLine ends the line, counts it
// and may stop at a full page.
void PrintText(const Str255& text);
void PrintLine(const Str255& text);
// A colour code and the text after it.
struct ColourPiece {
    std::string_view colour;
    std::string_view text;
};
// PrintLine of the pieces joined in order, when the interpreter could only
// colour them: every colour one whole "@X" code, no "@" or Ctrl-A in the
// texts, and the texts together within PlainTextMax. Such a line is laid out
// once for each sink and gives true; any other prints nothing and gives false.
bool PrintColourLine(std::span<const ColourPiece> pieces);
// Unexpanded to all three sinks; RawLine counts the line but never prompts.
void RawText(const Str255& text);
void RawLine(const Str255& text);
// Through the local ANSI screen only.
void LocalText(const Str255& text);
void LocalLine(const Str255& text);
// To the capture file only: CaptureText and CaptureLine (capture.h).
// The sysop's screen only: colour codes and "@CLS@" become console actions.
void LocalColourText(const Str255& text);
// ANSI cursor moves through PrintText.
void CursorLeft(uint16_t n);
void CursorTo(uint16_t x, uint16_t y);
