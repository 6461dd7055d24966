// The video adapter's registers and memory.
#include "pc/video/video.h"

#include <algorithm>

#include "pc/bus/bus.h"

namespace video {

// The braces set only segment and memory; the remaining fields take the defaults in the struct.
Adapter adapter{0xB800, bus::Mem(0xB800, 0)};

bool ValidRows(int rows) {
    switch (rows) {
        case 25:
        case 30:
        case 34:
        case 43:
        case 50:
        case 60:
            return true;
        default:
            return false;
    }
}

void SetMode(bool mono, int rows) {
    // A fresh Adapter has a null memory pointer, so SetMonochrome has to follow before anything
    // writes cells.
    adapter = Adapter{};
    SetMonochrome(mono);
    adapter.rows = rows;
}

void SetMonochrome(bool mono) {
    // Segment and pointer change together: Monochrome() goes by the segment, while WriteCells
    // writes through the pointer.
    adapter.segment = mono ? 0xB000 : 0xB800;
    adapter.memory = bus::Mem(adapter.segment, 0);
}

void SetCursorShape(uint8_t start, uint8_t end) {
    adapter.cursorStart = start;
    adapter.cursorEnd = end;
}
uint8_t CursorStart() {
    return adapter.cursorStart;
}
uint8_t CursorEnd() {
    return adapter.cursorEnd;
}
void SetBlinkEnabled(bool blink) {
    adapter.blink = blink;
}
bool BlinkEnabled() {
    return adapter.blink;
}
void SetBorder(uint8_t colour) {
    adapter.border = colour;
}
uint8_t Border() {
    return adapter.border;
}
void SetVideoEnabled(bool on) {
    adapter.on = on;
}
bool VideoEnabled() {
    return adapter.on;
}

void SetCursorCell(int column, int row) {
    // A bad column or row drops the whole move, so WriteCells never gets a start outside the
    // screen from here.
    if (column < 0 || column >= Columns || row < 0 || row >= adapter.rows) return;
    adapter.cursorX = column;
    adapter.cursorY = row;
}
int CursorColumn() {
    return adapter.cursorX;
}
int CursorRow() {
    return adapter.cursorY;
}

void WriteCells(uint8_t ch, uint8_t attr, int count) {
    int first = adapter.cursorY * Columns + adapter.cursorX;
    // A negative count writes nothing, and the end stops at the last cell: from column 78 of row
    // 24 with 25 rows, first is 1998, so a count of 5 writes only cells 1998 and 1999.
    int last = std::min(first + std::max(count, 0), adapter.rows * Columns);
    for (uint8_t* cell = adapter.memory + first * 2; first < last; ++first, cell += 2) {
        cell[0] = ch;
        cell[1] = attr;
    }
}

void Reset() {
    SetMode(false, 25);
}

}  // namespace video
