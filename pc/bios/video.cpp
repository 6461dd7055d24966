// The video BIOS: INT 10h functions programming the video adapter.
#include "pc/video/video.h"

#include <cstring>

#include "pc/bios/bios.h"
#include "pc/bus/devices.h"

namespace bios {
namespace {

constexpr uint16_t BdaCursorEnd = 0x60;
constexpr uint16_t BdaCursorStart = 0x61;
constexpr uint16_t BdaCursorPage0 = 0x50;
// Read back by a DOS program after a mode set.
constexpr uint16_t BdaVideoMode = 0x49;
constexpr uint16_t BdaColumns = 0x4A;
constexpr uint16_t BdaCrtcPort = 0x63;
constexpr uint16_t BdaLastRow = 0x84;
constexpr uint8_t NormalAttr = 0x07;

void NoteCursor() {
    *bus::Mem(DataSegment, BdaCursorPage0) = uint8_t(video::CursorColumn());
    *bus::Mem(DataSegment, BdaCursorPage0 + 1) = uint8_t(video::CursorRow());
}

void WriteModeData(uint8_t mode) {
    *bus::Mem(DataSegment, BdaVideoMode) = mode;
    bus::Mem(DataSegment, BdaColumns)[0] = video::Columns;
    bus::Mem(DataSegment, BdaColumns)[1] = 0;
    uint16_t crtc = video::Monochrome() ? 0x3B4 : 0x3D4;
    bus::Mem(DataSegment, BdaCrtcPort)[0] = crtc & 0xFF;
    bus::Mem(DataSegment, BdaCrtcPort)[1] = crtc >> 8;
    *bus::Mem(DataSegment, BdaLastRow) = uint8_t(video::Rows() - 1);
}

}  // namespace

void SetVideoMode(uint8_t mode, int rows) {
    if ((mode != 2 && mode != 3) || !video::ValidRows(rows)) return;
    video::SetMode(mode == 2, rows);
    // One blank row, then copies of it: a cell at a time was a good share of
    // the instructions of a start.
    uint8_t* screen = video::Memory();
    for (int n = 0; n < video::Columns; ++n) {
        screen[2 * n] = ' ';
        screen[2 * n + 1] = NormalAttr;
    }
    for (int row = 1; row < rows; ++row)
        std::memcpy(screen + row * video::RowBytes, screen, video::RowBytes);
    WriteModeData(mode);
}

void VideoInterrupt(bus::Registers& r) {
    switch (r.ah()) {
        case 0x00:  // set video mode
            SetVideoMode(r.al() & 0x7F, 25);
            break;
        case 0x01:  // cursor shape: CH start (bit 5 hides it), CL end
            video::SetCursorShape(r.ch(), r.cl());
            *bus::Mem(DataSegment, BdaCursorEnd) = r.cl();
            *bus::Mem(DataSegment, BdaCursorStart) = r.ch();
            break;
        case 0x02:  // cursor position: DH row, DL column (page 0 only)
            if (r.bh() == 0) video::SetCursorCell(r.dl(), r.dh());
            NoteCursor();
            break;
        case 0x03:  // read cursor position and shape
            r.setDh(uint8_t(video::CursorRow()));
            r.setDl(uint8_t(video::CursorColumn()));
            r.setCh(video::CursorStart());
            r.setCl(video::CursorEnd());
            break;
        case 0x09:  // AL with attribute BL, CX times, the cursor staying
            if (r.bh() == 0) video::WriteCells(r.al(), r.bl(), r.cx);
            break;
        case 0x0F:  // video mode: AL mode, AH columns, BH page
            r.setAl(video::Monochrome() ? 2 : 3);
            r.setAh(video::Columns);
            r.setBh(0);
            break;
        case 0x10:
            if (r.al() == 0x01) video::SetBorder(r.bh());
            if (r.al() == 0x03) video::SetBlinkEnabled(r.bl() != 0);
            break;
        case 0x12:
            if (r.bl() == 0x36 && r.al() <= 1) {  // video refresh on (0) or off (1)
                video::SetVideoEnabled(r.al() == 0);
                r.setAl(0x12);
            }
            break;
        default:
            break;
    }
}

void InstallVideoBios() {
    bus::SetSoftInt(0x10, VideoInterrupt);
}

void InitDataArea() {
    *bus::Mem(DataSegment, KeyboardFlags) = NumLock;
    *bus::Mem(DataSegment, KeyboardFlags + 1) = 0;
}

void Reset() {
    InitDataArea();
    InstallVideoBios();
}

}  // namespace bios
