// The machine's start: what the PC has set up before the door's first line.
#pragma once

#include <string>

namespace bios {

// Command line, console (the sysop's terminal or memory only), local
// keyboard, screen dump and terminal restore on every end, signals, the video
// BIOS, the BIOS data area, and the serial ports.
void PowerOn(int argc, char** argv);

// A line for the sysop on standard error, unless that is the caller's line
// (a door under inetd has its caller on all three). Also before PowerOn.
void TellSysop(const std::string& line);

// The sysop's side of DOS_CONSOLE=unix:PATH: this process's terminal shows
// and drives the console of the door listening at path until the sysop
// detaches or the door ends. Gives the program's exit code.
int AttachConsole(const std::string& path);

}  // namespace bios
