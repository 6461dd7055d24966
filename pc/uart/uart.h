// The PC's serial ports: an 8250 at each standard base address whose wire is
// the port's host line (DOS_COMn).
#pragma once

#include <cstdint>
#include <memory>

#include "pc/host/line/line.h"

namespace uart {

struct PortSetting {
    uint16_t base;
    int irq;
};
// COM1 to COM8 (index 0 unused).
constexpr PortSetting StandardPorts[9] = {
    {0, 0},      {0x3F8, 4},  {0x2F8, 3},  {0x3E8, 4},  {0x2E8, 3},
    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

// An 8250 at every standard port. A port with a host end in DOS_COMn has it
// as its wire, with DTR and RTS up as the BBS leaves them for a call; one
// without has nothing on its connector (no carrier, output lost).
void PowerOn();
// The standard port (from 1) that the program began to use while it had no
// host end; 0 when none was.
int PortWithoutHostEnd();

// An 8250 at any base and IRQ with any host line (tests: a host::FakeLine);
// one already at that base is replaced. modemControl is the modem control
// register's start value.
void Attach(uint16_t base, int irq, std::shared_ptr<host::Line> line, uint8_t modemControl = 0);

// Tests: waits until every byte that the wire can bring has been taken into
// the receive buffers and every interrupt that can run has run.
void Settle();

// Every chip removed, each line handed back (also run by bus::Reset).
void Reset();

}  // namespace uart
