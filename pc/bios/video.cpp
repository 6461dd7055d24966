// The video BIOS: INT 10h functions acting on the console.
#include "pc/bios/bios.h"
#include "pc/crt/crt.h"

namespace bios {
namespace {

constexpr uint16_t BdaCursorEnd = 0x60;
constexpr uint16_t BdaCursorStart = 0x61;
constexpr uint16_t BdaCursorPage0 = 0x50;

void NoteCursor() {
    *bus::Mem(DataSegment, BdaCursorPage0) = uint8_t(crt::CursorColumn());
    *bus::Mem(DataSegment, BdaCursorPage0 + 1) = uint8_t(crt::CursorRow());
}

}  // namespace

void VideoInterrupt(bus::Registers& r) {
    switch (r.ah()) {
        case 0x00:  // set video mode
            crt::TextMode(r.al() & 0x7F);
            break;
        case 0x01:  // cursor shape: CH start (bit 5 hides it), CL end
            crt::SetCursorShape(r.ch(), r.cl());
            *bus::Mem(DataSegment, BdaCursorEnd) = r.cl();
            *bus::Mem(DataSegment, BdaCursorStart) = r.ch();
            break;
        case 0x02:  // cursor position: DH row, DL column (page 0 only)
            if (r.bh() == 0) crt::SetCursorCell(r.dl(), r.dh());
            NoteCursor();
            break;
        case 0x03:  // read cursor position and shape
            r.setDh(uint8_t(crt::CursorRow()));
            r.setDl(uint8_t(crt::CursorColumn()));
            r.setCh(crt::CursorStart());
            r.setCl(crt::CursorEnd());
            break;
        case 0x09:  // AL with attribute BL, CX times, the cursor staying
            if (r.bh() == 0) crt::WriteCells(r.al(), r.bl(), r.cx);
            break;
        case 0x0F:  // video mode: AL mode, AH columns, BH page
            r.setAl(crt::Monochrome() ? 2 : 3);
            r.setAh(crt::Columns);
            r.setBh(0);
            break;
        case 0x10:
            if (r.al() == 0x01) crt::SetBorder(r.bh());
            if (r.al() == 0x03) crt::SetBlinkEnabled(r.bl() != 0);
            break;
        case 0x12:
            if (r.bl() == 0x36 && r.al() <= 1) {  // video refresh on (0) or off (1)
                crt::SetVideoEnabled(r.al() == 0);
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
