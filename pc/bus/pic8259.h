// The master 8259 interrupt controller: eight request lines, a mask, and the
// request and in-service registers that decide which vector may run next.
#pragma once

#include <cstdint>

namespace bus {

// Command port (offset 0, 20h) and data port (offset 1, 21h).
constexpr uint8_t PicIcw1 = 0x10;  // command: bit 4 starts initialisation
constexpr uint8_t PicIcw1NeedIcw4 = 0x01;
constexpr uint8_t PicIcw1Single = 0x02;  // no ICW3: no slave controller
constexpr uint8_t PicIcw4AutoEoi = 0x02;
constexpr uint8_t PicOcw3 = 0x08;  // command: bit 3 (with bit 4 clear) is OCW3
constexpr uint8_t PicOcw3ReadRegister = 0x02;
constexpr uint8_t PicOcw3ReadIsr = 0x01;  // with ReadRegister: ISR instead of IRR
constexpr uint8_t PicOcw2Eoi = 0x20;
constexpr uint8_t PicOcw2Specific = 0x40;
constexpr uint8_t PicOcw2LevelMask = 0x07;

struct Pic8259 {
    uint8_t irr = 0;    // requests latched on a rising edge, not yet acknowledged
    uint8_t isr = 0;    // acknowledged, waiting for the end of interrupt
    uint8_t imr = 0;    // mask register (port 21h)
    uint8_t lines = 0;  // present level of each request line
    uint8_t vectorBase = 0x08;
    bool readIsr = false;
    bool autoEoi = false;
    int initStep = 0;  // 0: operating; 2..4: the next initialisation word expected
    bool expectIcw3 = false;
    bool expectIcw4 = false;
    int output = -1;  // the line whose request goes to the processor, or -1
};

void PicReset(Pic8259& pic);
uint8_t PicRead(Pic8259& pic, uint16_t offset);
void PicWrite(Pic8259& pic, uint16_t offset, uint8_t value);
void PicSetLine(Pic8259& pic, int line, bool high);
// The processor takes the request on output: returns its vector.
uint8_t PicAcknowledge(Pic8259& pic);
// Recomputes output; called at the end of every path that changes the state.
void PicUpdateOutput(Pic8259& pic);

}  // namespace bus
