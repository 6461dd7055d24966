// The video adapter: its text memory at B800h (B000h for a monochrome
// screen) and its registers: rows, cursor cell and shape, blink or bright
// backgrounds, border colour, refresh on or off. The video BIOS programs it,
// the console writes its memory, the host's screens show it.
#pragma once

#include <cstdint>

namespace video {

constexpr int Columns = 80;
constexpr int RowBytes = Columns * 2;  // character, attribute

struct Adapter {
    uint16_t segment = 0xB800;
    uint8_t* memory = nullptr;  // at segment:0
    int rows = 25;
    // The cursor by screen cell from 0.
    int cursorX = 0, cursorY = 0;
    // Scan lines; hidden when bit 5 of the start is set.
    uint8_t cursorStart = 6, cursorEnd = 7;
    bool blink = true;
    uint8_t border = 0;
    bool on = true;
};
// The console's output runs on it cell by cell, so it is open to the
// machine's parts; the kit reaches it through the BIOS and video memory.
extern Adapter adapter;

// 25, 30, 34, 43, 50 or 60.
bool ValidRows(int rows);
// A mode set: colour or monochrome memory, the rows, every register back at
// its default and the cursor home. The memory is left to the BIOS.
void SetMode(bool mono, int rows);

inline uint8_t* Memory() {
    return adapter.memory;
}
inline uint16_t Segment() {
    return adapter.segment;
}
inline bool Monochrome() {
    return adapter.segment == 0xB000;
}
inline int Rows() {
    return adapter.rows;
}
// Moves the memory to B000h or back to B800h; the registers stay.
void SetMonochrome(bool mono);

void SetCursorShape(uint8_t start, uint8_t end);
uint8_t CursorStart();
uint8_t CursorEnd();
void SetBlinkEnabled(bool blink);
bool BlinkEnabled();
void SetBorder(uint8_t colour);
uint8_t Border();
void SetVideoEnabled(bool on);
bool VideoEnabled();
// A cell off the screen is ignored.
void SetCursorCell(int column, int row);
int CursorColumn();
int CursorRow();
// A character with an attribute count times from the cursor on, row after
// row up to the screen's end; the cursor stays.
void WriteCells(uint8_t ch, uint8_t attr, int count);

// As at power-on: colour, 25 rows, registers at their defaults (tests).
void Reset();

}  // namespace video
