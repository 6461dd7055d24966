// Pieces of the bus that its own files share.
#pragma once

#include <cstdint>

namespace bus {

uint8_t PicPortIn(uint16_t port);
void PicPortOut(uint16_t port, uint8_t value);
void ResetPorts();

}  // namespace bus
