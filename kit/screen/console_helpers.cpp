// The local console helpers work as the DOS door did: straight on the video
// memory, through INT 10h and on the BIOS keyboard flags at 0040:0017.
#include "kit/screen/console_helpers.h"

#include <algorithm>
#include <cstring>

#include "kit/records/records.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

uint8_t* ScreenSaveBuffer = nullptr;

namespace {

constexpr uint8_t VideoInt = 0x10;
constexpr uint16_t BiosDataSegment = 0x40;
constexpr uint16_t KeyboardFlags = 0x17;
constexpr uint8_t ScrollLockBit = 0x10;
constexpr uint8_t NumLockBit = 0x20;
constexpr uint8_t CapsLockBit = 0x40;
constexpr size_t RowBytes = 160;

void VideoBios(uint16_t ax, uint16_t bx, uint16_t cx) {
    bus::Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    bus::Intr(VideoInt, regs);
}

void SetLockBit(uint8_t bit, bool on) {
    uint8_t* flags = bus::Mem(BiosDataSegment, KeyboardFlags);
    *flags = on ? (*flags | bit) : (*flags & ~bit);
}

}  // namespace

size_t ScreenSaveBytes() {
    const uint8_t flags[] = {BbsConfig.Lines25, BbsConfig.Lines30, BbsConfig.Lines34,
                             BbsConfig.Lines43, BbsConfig.Lines50, BbsConfig.Lines60};
    const size_t rows[] = {25, 30, 34, 43, 50, 60};
    for (size_t i = 0; i < 6; ++i)
        if (flags[i]) return rows[i] * RowBytes;
    // No flag set: the screen as it stands, which always fits the buffer.
    return std::min<size_t>(static_cast<size_t>(crt::ScreenRows()) * RowBytes, 60 * RowBytes);
}

uint16_t LocalVideoSegment() {
    return BbsConfig.MonoScreen ? 0xB000 : 0xB800;
}

void SaveLocalScreen(uint8_t*& buffer) {
    size_t bytes = ScreenSaveBytes();
    buffer = static_cast<uint8_t*>(dos::GetMem(ScreenSaveSize));
    std::memset(buffer, 0, ScreenSaveSize);
    std::memcpy(buffer, bus::Mem(LocalVideoSegment(), 0), bytes);
    buffer[ScreenSaveCursorX] = static_cast<uint8_t>(crt::WhereX());
    buffer[ScreenSaveCursorY] = static_cast<uint8_t>(crt::WhereY());
}

void RestoreLocalScreen(uint8_t*& buffer) {
    if (!buffer) return;
    std::memcpy(bus::Mem(LocalVideoSegment(), 0), buffer, ScreenSaveBytes());
    crt::GotoXY(buffer[ScreenSaveCursorX], buffer[ScreenSaveCursorY]);
    ReleaseLocalScreen(buffer);
}

void ReleaseLocalScreen(uint8_t*& buffer) {
    if (!buffer) return;
    dos::FreeMem(buffer, ScreenSaveSize);
    buffer = nullptr;
}

void CursorNormal() {
    VideoBios(0x0100, 0, 0x0506);
}

// Bit 5 of the start line hides the cursor.
void CursorHidden() {
    VideoBios(0x0100, 0, 0x2607);
}

void SetBrightBackgrounds(bool on) {
    VideoBios(0x1003, on ? 0 : 1, 0);
}

void WriteAttrText(uint8_t attribute, const Str255& text) {
    for (char c : text.view()) {
        VideoBios(0x0900 | static_cast<uint8_t>(c), attribute, 1);
        // A move past the window's edge is ignored: the rest piles up in the last column.
        crt::GotoXY(crt::WhereX() + 1, crt::WhereY());
    }
}

void SetBorderColour(uint8_t colour) {
    VideoBios(0x1001, static_cast<uint16_t>(colour) << 8, 0);
}

void SetCapsLight(bool on) {
    SetLockBit(CapsLockBit, on);
}
void SetNumLight(bool on) {
    SetLockBit(NumLockBit, on);
}
void SetScrollLight(bool on) {
    SetLockBit(ScrollLockBit, on);
}

void VideoOn() {
    VideoBios(0x1200, 0x36, 0);
}
void VideoOff() {
    VideoBios(0x1201, 0x36, 0);
}

void SetScreenMode() {
    int mode = BbsConfig.MonoScreen ? 2 : 3;
    const struct {
        uint8_t flag;
        int rows;
    } sizes[] = {{BbsConfig.Lines25, 25}, {BbsConfig.Lines30, 30}, {BbsConfig.Lines34, 34},
                 {BbsConfig.Lines43, 43}, {BbsConfig.Lines50, 50}, {BbsConfig.Lines60, 60}};
    bool set = false;
    for (const auto& size : sizes) {
        if (!size.flag) continue;
        crt::TextMode(mode, size.rows == 50);
        if (size.rows != 25 && size.rows != 50) crt::SetScreenRows(size.rows);
        set = true;
    }
    // Without any flag the screen would not be cleared at all; the rows the
    // door counts with decide.
    if (!set) crt::TextMode(mode, DoorState().ScreenLines == 50);
}

void ResetConsoleHelpers() {
    ScreenSaveBuffer = nullptr;
}
