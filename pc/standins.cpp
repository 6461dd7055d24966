// Minimal definitions of functions whose own area has not landed yet.
#include <cstring>
#include <deque>

#include "pc/bios/machine.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

namespace crt {
namespace {

// stand-in until the real one lands: a bare text console on video memory.
struct StandInConsole {
    int rows = 25;
    int x1 = 1, y1 = 1, x2 = Columns, y2 = 25;
    int x = 1, y = 1;  // inside the window
    uint8_t attr = 7;
    bool mono = false;
} con;

uint8_t* Cell(int screenX, int screenY) {
    return VideoMemory() + ((screenY - 1) * Columns + (screenX - 1)) * 2;
}

void BlankRow(int screenY, int from, int to) {
    for (int sx = from; sx <= to; ++sx) {
        Cell(sx, screenY)[0] = ' ';
        Cell(sx, screenY)[1] = con.attr;
    }
}

void ScrollUp() {
    for (int sy = con.y1; sy < con.y2; ++sy)
        std::memmove(Cell(con.x1, sy), Cell(con.x1, sy + 1), size_t(con.x2 - con.x1 + 1) * 2);
    BlankRow(con.y2, con.x1, con.x2);
}

void LineFeed() {
    if (con.y1 + con.y <= con.y2)
        ++con.y;
    else
        ScrollUp();
}

}  // namespace

// stand-in until the real one lands
uint8_t* VideoMemory() {
    return bus::Mem(VideoSegment(), 0);
}

// stand-in until the real one lands
uint16_t VideoSegment() {
    return con.mono ? 0xB000 : 0xB800;
}

// stand-in until the real one lands
int ScreenRows() {
    return con.rows;
}

// stand-in until the real one lands
void TextMode(int /*mode*/, bool font8x8) {
    con.rows = font8x8 ? 50 : 25;
    con.x1 = 1;
    con.y1 = 1;
    con.x2 = Columns;
    con.y2 = con.rows;
    ClrScr();
}

// stand-in until the real one lands
void Window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > Columns || y2 > con.rows || x1 > x2 || y1 > y2) return;
    con.x1 = x1;
    con.y1 = y1;
    con.x2 = x2;
    con.y2 = y2;
    con.x = 1;
    con.y = 1;
}

// stand-in until the real one lands
int WindowTop() {
    return con.y1;
}

// stand-in until the real one lands
int WindowBottom() {
    return con.y2;
}

// stand-in until the real one lands
void GotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > con.x2 - con.x1 + 1 || y > con.y2 - con.y1 + 1) return;
    con.x = x;
    con.y = y;
}

// stand-in until the real one lands
int WhereX() {
    return con.x;
}

// stand-in until the real one lands
int WhereY() {
    return con.y;
}

// stand-in until the real one lands
uint8_t TextAttr() {
    return con.attr;
}

// stand-in until the real one lands
void Write(char c) {
    switch (c) {
        case 7:
            return;
        case 8:
            if (con.x > 1) --con.x;
            return;
        case 10:
            LineFeed();
            return;
        case 13:
            con.x = 1;
            return;
        default:
            break;
    }
    uint8_t* cell = Cell(con.x1 + con.x - 1, con.y1 + con.y - 1);
    cell[0] = uint8_t(c);
    cell[1] = con.attr;
    if (++con.x > con.x2 - con.x1 + 1) {
        con.x = 1;
        LineFeed();
    }
}

// stand-in until the real one lands
void Write(std::string_view text) {
    for (char c : text)
        Write(c);
}

// stand-in until the real one lands
void WriteLn(std::string_view text) {
    Write(text);
    Write('\r');
    Write('\n');
}

// stand-in until the real one lands
void ClrScr() {
    for (int sy = con.y1; sy <= con.y2; ++sy)
        BlankRow(sy, con.x1, con.x2);
    con.x = 1;
    con.y = 1;
}

// stand-in until the real one lands
void ClrEol() {
    BlankRow(con.y1 + con.y - 1, con.x1 + con.x - 1, con.x2);
}

// stand-in until the real one lands
void TextColor(uint8_t colour) {
    con.attr = uint8_t((con.attr & 0x70) | (colour & 0x0F) | (colour & 0x10 ? 0x80 : 0));
}

// stand-in until the real one lands
void TextBackground(uint8_t colour) {
    con.attr = uint8_t((con.attr & 0x8F) | ((colour & 7) << 4));
}

// stand-in until the real one lands
void SetScreenRows(int rows) {
    con.rows = rows;
    con.y2 = rows;
}

namespace {
std::deque<char> standInKeys;
}

// stand-in until the real one lands
bool KeyPressed() {
    return !standInKeys.empty();
}

// stand-in until the real one lands
char ReadKey() {
    if (standInKeys.empty()) return 0;
    char c = standInKeys.front();
    standInKeys.pop_front();
    return c;
}

// stand-in until the real one lands
void PushKeys(std::string_view bytes) {
    standInKeys.insert(standInKeys.end(), bytes.begin(), bytes.end());
}

// stand-in until the real one lands
void Reset() {
    con = StandInConsole{};
    standInKeys.clear();
    std::memset(bus::Mem(0xB000, 0), 0, 0x10000);
    std::memset(bus::Mem(0xB800, 0), 0, 0x8000);
}

}  // namespace crt

namespace crt {

// stand-in until the real one lands
void Delay(unsigned ms) {
    dos::SleepMs(ms);
}

}  // namespace crt

namespace bios {

// stand-in until the real one lands
void PowerOn(int argc, char** argv) {
    dos::SetCommandLine(argc, argv);
}

}  // namespace bios
