// The console's screen: video memory, text modes, window, cursor, colours and
// the character output with its control codes, wrap and scroll.
#include <algorithm>
#include <cstring>

#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/crt/internal.h"
#include "pc/crt/view.h"

namespace crt {

namespace internal {
Screen screen;
bool outputSincePoll = false;
bool terminalShown = false;
}  // namespace internal

namespace {

using internal::screen;

constexpr int RowBytes = Columns * 2;
constexpr uint8_t NormalAttr = 0x07;

// BIOS data area fields that a DOS program could read back after a mode set.
constexpr uint16_t BdaSegment = 0x40;
constexpr uint16_t BdaVideoMode = 0x49;
constexpr uint16_t BdaColumns = 0x4A;
constexpr uint16_t BdaCrtcPort = 0x63;
constexpr uint16_t BdaLastRow = 0x84;

void Touched() {
    internal::outputSincePoll = true;
}

void FillCells(int row, int from, int to, uint8_t attr) {
    uint8_t* cell = screen.video + row * RowBytes + from * 2;
    for (int x = from; x <= to; ++x, cell += 2) {
        cell[0] = ' ';
        cell[1] = attr;
    }
}

// Scrolls the window up one row; the new bottom row is blank in attr.
void ScrollUp() {
    int width = (screen.right - screen.left + 1) * 2;
    uint8_t* row = screen.video + screen.top * RowBytes + screen.left * 2;
    for (int y = screen.top; y < screen.bottom; ++y, row += RowBytes)
        std::memmove(row, row + RowBytes, width);
    FillCells(screen.bottom, screen.left, screen.right, screen.attr);
}

void LineFeed() {
    if (screen.y < screen.bottom)
        ++screen.y;
    else
        ScrollUp();
    if (internal::terminalShown) internal::Offer(false);
}

constexpr uint32_t ControlMask = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);

inline void Put(uint8_t c) {
    if (c <= 13 && (ControlMask >> c) & 1) {
        switch (c) {
            case 7:
                ++screen.bells;
                return;
            case 8:
                if (screen.x > screen.left) --screen.x;
                return;
            case 10:
                LineFeed();
                return;
            default:
                screen.x = screen.left;
                return;
        }
    }
    uint8_t* cell = screen.video + screen.y * RowBytes + screen.x * 2;
    cell[0] = c;
    cell[1] = screen.attr;
    if (++screen.x > screen.right) {
        screen.x = screen.left;
        LineFeed();
    }
}

void WriteBiosMode(uint8_t mode) {
    *bus::Mem(BdaSegment, BdaVideoMode) = mode;
    bus::Mem(BdaSegment, BdaColumns)[0] = Columns;
    bus::Mem(BdaSegment, BdaColumns)[1] = 0;
    uint16_t crtc = screen.segment == 0xB000 ? 0x3B4 : 0x3D4;
    bus::Mem(BdaSegment, BdaCrtcPort)[0] = crtc & 0xFF;
    bus::Mem(BdaSegment, BdaCrtcPort)[1] = crtc >> 8;
    *bus::Mem(BdaSegment, BdaLastRow) = uint8_t(screen.rows - 1);
}

// What the BIOS does on a mode set: fresh screen, state at its defaults.
void SetUpMode(int rows) {
    screen.video = bus::Mem(screen.segment, 0);
    screen.rows = rows;
    screen.left = screen.top = 0;
    screen.right = Columns - 1;
    screen.bottom = rows - 1;
    screen.x = screen.y = 0;
    screen.cursorStart = 6;
    screen.cursorEnd = 7;
    screen.blink = true;
    screen.border = 0;
    screen.videoOn = true;
    for (int y = 0; y < rows; ++y)
        FillCells(y, 0, Columns - 1, NormalAttr);
    WriteBiosMode(screen.segment == 0xB000 ? 2 : 3);
    Touched();
}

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

}  // namespace

uint8_t* VideoMemory() {
    return bus::Mem(screen.segment, 0);
}

uint16_t VideoSegment() {
    return screen.segment;
}

void SetMonochrome(bool mono) {
    screen.segment = mono ? 0xB000 : 0xB800;
    screen.video = bus::Mem(screen.segment, 0);
    Touched();
}

bool Monochrome() {
    return screen.segment == 0xB000;
}

int ScreenRows() {
    return screen.rows;
}

void TextMode(int mode, bool font8x8) {
    if (mode != 2 && mode != 3) return;
    screen.segment = mode == 2 ? 0xB000 : 0xB800;
    SetUpMode(font8x8 ? 50 : 25);
}

void SetScreenRows(int rows) {
    if (ValidRows(rows)) SetUpMode(rows);
}

void Window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > Columns || y2 > screen.rows) return;
    screen.left = x1 - 1;
    screen.top = y1 - 1;
    screen.right = x2 - 1;
    screen.bottom = y2 - 1;
    screen.x = screen.left;
    screen.y = screen.top;
}

int WindowLeft() {
    return screen.left + 1;
}
int WindowTop() {
    return screen.top + 1;
}
int WindowRight() {
    return screen.right + 1;
}
int WindowBottom() {
    return screen.bottom + 1;
}

void GotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > screen.right - screen.left + 1 || y > screen.bottom - screen.top + 1)
        return;
    screen.x = screen.left + x - 1;
    screen.y = screen.top + y - 1;
}

int WhereX() {
    return screen.x - screen.left + 1;
}

int WhereY() {
    return screen.y - screen.top + 1;
}

void TextColor(uint8_t colour) {
    screen.attr = uint8_t((screen.attr & 0x70) | (colour & 0x0F) | ((colour & 0x90) ? 0x80 : 0));
}

void TextBackground(uint8_t colour) {
    screen.attr = uint8_t((screen.attr & 0x8F) | ((colour & 0x07) << 4));
}

uint8_t TextAttr() {
    return screen.attr;
}

void SetTextAttr(uint8_t attr) {
    screen.attr = attr;
}

void Write(char c) {
    Put(uint8_t(c));
    Touched();
}

void Write(std::string_view text) {
    for (char c : text)
        Put(uint8_t(c));
    Touched();
    if (internal::terminalShown) internal::Offer(false);
}

void WriteLn(std::string_view text) {
    Write(text);
    Put(13);
    Put(10);
}

void ClrEol() {
    FillCells(screen.y, screen.x, screen.right, screen.attr);
    Touched();
}

void ClrScr() {
    for (int y = screen.top; y <= screen.bottom; ++y)
        FillCells(y, screen.left, screen.right, screen.attr);
    screen.x = screen.left;
    screen.y = screen.top;
    Touched();
}

void SetCursorShape(uint8_t start, uint8_t end) {
    screen.cursorStart = start;
    screen.cursorEnd = end;
}
uint8_t CursorStart() {
    return screen.cursorStart;
}
uint8_t CursorEnd() {
    return screen.cursorEnd;
}
void SetBlinkEnabled(bool blink) {
    screen.blink = blink;
}
bool BlinkEnabled() {
    return screen.blink;
}
void SetBorder(uint8_t colour) {
    screen.border = colour;
}
uint8_t Border() {
    return screen.border;
}
void SetVideoEnabled(bool on) {
    screen.videoOn = on;
}
bool VideoEnabled() {
    return screen.videoOn;
}

void SetCursorCell(int column, int row) {
    if (column < 0 || column >= Columns || row < 0 || row >= screen.rows) return;
    screen.x = column;
    screen.y = row;
}
int CursorColumn() {
    return screen.x;
}
int CursorRow() {
    return screen.y;
}

void WriteCells(uint8_t ch, uint8_t attr, int count) {
    int first = screen.y * Columns + screen.x;
    int last = std::min(first + count, screen.rows * Columns);
    for (uint8_t* cell = screen.video + first * 2; first < last; ++first, cell += 2) {
        cell[0] = ch;
        cell[1] = attr;
    }
    Touched();
}

unsigned BellCount() {
    return screen.bells;
}

std::string RowText(int row) {
    if (row < 1 || row > screen.rows) return {};
    const uint8_t* cell = VideoMemory() + (row - 1) * RowBytes;
    std::string text;
    for (int x = 0; x < Columns; ++x)
        text += char(cell[x * 2]);
    size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void AttachTerminal(bool on) {
    internal::terminalShown = on;
}

void ShowNow() {
    if (internal::terminalShown) internal::Offer(true);
}

host::ScreenView CurrentView() {
    host::ScreenView v;
    v.cells = VideoMemory();
    v.rows = screen.rows;
    v.cursorX = screen.x;
    v.cursorY = screen.y;
    v.windowTop = screen.top;
    v.cursorStart = screen.cursorStart;
    v.cursorEnd = screen.cursorEnd;
    v.blink = screen.blink;
    v.mono = Monochrome();
    v.videoOn = screen.videoOn;
    v.border = screen.border;
    v.lockFlags = *bus::Mem(0x40, 0x17);
    v.bells = screen.bells;
    v.notice = host::ConsoleNotice();
    return v;
}

namespace internal {

void ResetScreen() {
    screen = Screen{};
    outputSincePoll = false;
    SetUpMode(25);
    screen.attr = NormalAttr;
}

}  // namespace internal

void Reset() {
    internal::ResetScreen();
    internal::ResetKeyboard();
}

}  // namespace crt
