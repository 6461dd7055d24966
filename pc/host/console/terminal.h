// The sysop's terminal: ncurses draws the console's video memory and turns
// the terminal's keys into BIOS key bytes.
#pragma once

#include "pc/host/console/console.h"

namespace host {

// Takes over the terminal on fd (read and write); false when the terminal
// library cannot drive it. The descriptor stays the caller's.
bool OpenTerminal(int fd);
// The same for a terminal that is not this process's: keys are read from
// keysFd, the screen written to screenFd, for a terminal of the given type
// (terminfo name) and size.
bool OpenTerminalOn(int keysFd, int screenFd, const char* type, int rows, int cols);
// The size of such a terminal changed; a side outside 1 to
// LargestTerminalSide is no size a terminal has, and changes nothing.
constexpr int LargestTerminalSide = 999;
void ResizeTerminal(int rows, int cols);
bool TerminalActive();
int TerminalRows();
// True when fd writes to the terminal the screen is drawn on.
bool TerminalOn(int fd);
// Draws what changed. Without now, only when the last picture is about a
// frame old, so that heavy output does not wait on the terminal.
void TerminalShow(const ScreenView& view, bool now);
int TerminalNextKey(char bytes[2]);
// Gives the terminal back as it was, its normal screen holding the door's
// last picture; does nothing when it is not open.
void CloseTerminal();
// The same with async-signal-safe calls only, for a crash or a signal end
// while the main line may be inside the terminal library.
void TerminalEmergencyRestore();

}  // namespace host
