// The sysop's extended keys at the local keyboard, and the operations behind
// some of them.
#pragma once

#include <cstdint>

// What WaitKey does after a sysop key: wait for the next key, or return.
constexpr int SysopKeyWaits = -1;

// Carries out the key with this scan code; SysopKeyWaits or the key that
// WaitKey returns.
int SysopKeyAction(uint8_t scanCode);

// Line chat's key from the local keyboard: a character, 27 to end the chat
// (ESC or F1), or 0 after a sysop key. The chat's own set: Alt-S flips the S
// flag; F2, F3, F7, Alt-I, Alt-M and Alt-G do nothing; nothing waits.
uint8_t ChatKey();

// Alt-V: the sysop names a local file, which is shown to the caller.
void ViewLocalFile();
// Alt-M: the local screen switches between 25 and 50 rows.
void ToggleScreenLines();
// Alt-Q: opens or closes the capture file VELCAP.<node>.
void ToggleCapture();
