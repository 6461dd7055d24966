// What the chip needs from the rest of the serial ports.
#pragma once

namespace uart {

// Drives the chip's share of an IRQ line; lines shared by several chips
// are up while any of them drives it.
void SetIrqOutput(int irq, bool on);

}  // namespace uart
