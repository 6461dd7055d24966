// The master 8259 as the PC BIOS leaves it: edge-triggered, fully nested
// (line 0 first), vectors from 08h, non-specific end of interrupt.
#include "pc/bus/pic8259.h"

namespace bus {
namespace {

// The lowest in-service line; a request is only passed on when its line
// comes before it.
int HighestInService(const Pic8259& pic) {
    for (int line = 0; line < 8; ++line)
        if (pic.isr & (1u << line)) return line;
    return 8;
}

void EndOfInterrupt(Pic8259& pic, uint8_t value) {
    if (value & PicOcw2Specific) {
        pic.isr &= ~(1u << (value & PicOcw2LevelMask));
        return;
    }
    int line = HighestInService(pic);
    if (line < 8) pic.isr &= ~(1u << line);
}

}  // namespace

void PicReset(Pic8259& pic) {
    pic = Pic8259{};
    // As DOS starts: timer, keyboard, cascade and IRQ 6 open; the serial and
    // printer lines stay masked until a driver opens them.
    pic.imr = 0xB8;
    PicUpdateOutput(pic);
}

uint8_t PicRead(Pic8259& pic, uint16_t offset) {
    if (offset == 1) return pic.imr;
    return pic.readIsr ? pic.isr : pic.irr;
}

void PicWrite(Pic8259& pic, uint16_t offset, uint8_t value) {
    if (offset == 0) {
        if (value & PicIcw1) {
            pic.imr = 0;
            pic.isr = 0;
            pic.irr = 0;
            pic.readIsr = false;
            pic.autoEoi = false;
            pic.expectIcw3 = !(value & PicIcw1Single);
            pic.expectIcw4 = value & PicIcw1NeedIcw4;
            pic.initStep = 2;
        } else if (value & PicOcw3) {
            if (value & PicOcw3ReadRegister) pic.readIsr = value & PicOcw3ReadIsr;
        } else if (value & PicOcw2Eoi) {
            EndOfInterrupt(pic, value);
        }
    } else if (pic.initStep == 2) {
        pic.vectorBase = value & 0xF8;
        pic.initStep = pic.expectIcw3 ? 3 : pic.expectIcw4 ? 4 : 0;
    } else if (pic.initStep == 3) {
        pic.initStep = pic.expectIcw4 ? 4 : 0;
    } else if (pic.initStep == 4) {
        pic.autoEoi = value & PicIcw4AutoEoi;
        pic.initStep = 0;
    } else {
        pic.imr = value;
    }
    PicUpdateOutput(pic);
}

void PicSetLine(Pic8259& pic, int line, bool high) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (high && !(pic.lines & bit)) pic.irr |= bit;
    // An edge request must still be held when the processor takes it; a line
    // that falls before that leaves nothing to deliver.
    if (!high) pic.irr &= ~bit;
    pic.lines = high ? (pic.lines | bit) : (pic.lines & ~bit);
    PicUpdateOutput(pic);
}

uint8_t PicAcknowledge(Pic8259& pic) {
    int line = pic.output;
    if (line < 0) return pic.vectorBase | 7;  // spurious: IRQ 7's vector, as on the chip
    uint8_t bit = static_cast<uint8_t>(1u << line);
    pic.irr &= ~bit;
    if (!pic.autoEoi) pic.isr |= bit;
    PicUpdateOutput(pic);
    return pic.vectorBase | line;
}

void PicUpdateOutput(Pic8259& pic) {
    pic.output = -1;
    if (pic.initStep != 0) return;
    int limit = HighestInService(pic);
    uint8_t requests = pic.irr & ~pic.imr;
    for (int line = 0; line < limit; ++line) {
        if (requests & (1u << line)) {
            pic.output = line;
            return;
        }
    }
}

}  // namespace bus
