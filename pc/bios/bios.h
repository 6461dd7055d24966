// The PC's BIOS as the kit reaches it: the video BIOS on INT 10h over the
// video adapter, and the BIOS data area at segment 40h.
#pragma once

#include <cstdint>

#include "pc/bus/bus.h"

namespace bios {

constexpr uint16_t DataSegment = 0x40;
// Keyboard flags 0040:0017: the lock states, which the keyboard's lights show.
constexpr uint16_t KeyboardFlags = 0x17;
constexpr uint8_t ScrollLock = 0x10;
constexpr uint8_t NumLock = 0x20;
constexpr uint8_t CapsLock = 0x40;
constexpr uint8_t InsertOn = 0x80;

// INT 10h: 00h set mode (2, 3), 01h cursor shape, 02h/03h cursor position,
// 09h character and attribute at the cursor, 0Fh video mode, 1001h border
// colour, 1003h blink or bright backgrounds, 12h/36h video on and off.
void VideoInterrupt(bus::Registers& regs);
// Function 00h's work for text modes 2 and 3 at 25 to 60 rows: the adapter
// set up, its memory blank in light grey on black, the mode in the data area.
void SetVideoMode(uint8_t mode, int rows);
// Puts VideoInterrupt on INT 10h.
void InstallVideoBios();
// The data area's keyboard flags as after the power-on self test.
void InitDataArea();
// Both of the above (tests).
void Reset();

}  // namespace bios
