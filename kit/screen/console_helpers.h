// Small services of the sysop's local screen and keyboard: screen save and
// restore, cursor shape, blink bit, attribute text through the video BIOS,
// border colour, keyboard lock lights, video off and on, the text mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/records/short_string.h"

// A saved screen: the video memory's first 10000 bytes, then the cursor's
// column (offset 10000) and row (offset 10001) in the text window.
constexpr size_t ScreenSaveSize = 10002;
constexpr size_t ScreenSaveCursorX = 10000;
constexpr size_t ScreenSaveCursorY = 10001;

// The kit's one saved screen; null while none is held.
extern uint8_t* ScreenSaveBuffer;

// Bytes of video memory a save copies, by the first screen-lines flag set.
size_t ScreenSaveBytes();
// B000h for a monochrome screen, B800h otherwise.
uint16_t LocalVideoSegment();

void SaveLocalScreen(uint8_t*& buffer);
void RestoreLocalScreen(uint8_t*& buffer);
// Gives back a held buffer without touching the screen (the forced end).
void ReleaseLocalScreen(uint8_t*& buffer);

void CursorNormal();
void CursorHidden();
void SetBrightBackgrounds(bool on);
void WriteAttrText(uint8_t attribute, const Str255& text);
void SetBorderColour(uint8_t colour);
void SetCapsLight(bool on);
void SetNumLight(bool on);
void SetScrollLight(bool on);
void VideoOn();
void VideoOff();

// Text mode 2 or 3 for each screen-lines flag that is set (the 8x8 font for
// 50 rows); clears the local screen.
void SetScreenMode();

// Forgets a held buffer (tests; the heap is reset with DOS).
void ResetConsoleHelpers();
