// One megabyte of real-mode memory: the BIOS data area and the text video
// memory live here, where the kit reaches them by segment and offset.
#include <cstring>

#include "pc/bus/devices.h"

namespace bus {
namespace {
// The last segment may reach 64 KB past 1 MB. On page boundaries, so that a
// text screen's 4000 bytes at B800:0000 are one page to touch, not two.
alignas(4096) uint8_t memory[0x100000 + 0x10000];
}  // namespace

uint8_t* Mem(uint16_t segment, uint16_t offset) {
    return memory + (static_cast<uint32_t>(segment) << 4) + offset;
}

void ResetMemory() {
    std::memset(memory, 0, sizeof memory);
}

}  // namespace bus
