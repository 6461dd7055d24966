// The machine's start: what the PC has set up before the door's first line.
#pragma once

namespace bios {

// Command line, console (the sysop's terminal or memory only), local
// keyboard, screen dump and terminal restore on every end, signals, the video
// BIOS, the BIOS data area, and the serial ports.
void PowerOn(int argc, char** argv);

}  // namespace bios
