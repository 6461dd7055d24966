// A FOSSIL driver on INT 14h, resident before the door starts, for every
// serial port that has a host end. Ports are numbered from 0 in DX.
#pragma once

#include <memory>

#include "pc/host/line/line.h"

namespace fossil {

// What function 04h answers when the driver is there.
constexpr uint16_t Signature = 0x1954;

// Resident for each port whose DOS_COMn names a host end, unless DOS_FOSSIL
// is 0; for a port without one nothing answers INT 14h.
void PowerOn();
// The port (from 1) that the program initialised (function 04h) while it
// had no host end; 0 when none was.
int PortWithoutHostEnd();
// Tests: the driver with port (from 0) on the given line; INT 14h answers.
void Install(int port, std::shared_ptr<host::Line> line);
// Not resident for any port (also run by bus::Reset).
void Reset();

}  // namespace fossil
