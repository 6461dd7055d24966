// The sysop's extended keys at the local keyboard, and the operations behind
// some of them.
#pragma once

#include <cstdint>

// Scan codes of the sysop's keys.
enum SysopScanCode : uint8_t {
    KeyAltQ = 16,
    KeyAltR = 19,
    KeyAltI = 23,
    KeyAltA = 30,
    KeyAltS = 31,
    KeyAltF = 33,
    KeyAltG = 34,
    KeyAltH = 35,
    KeyAltX = 45,
    KeyAltC = 46,
    KeyAltV = 47,
    KeyAltM = 50,
    KeyF1 = 59,
    KeyF2 = 60,
    KeyF3 = 61,
    KeyF7 = 65,
    KeyF10 = 68,
    KeyPgUp = 73,
    KeyPgDn = 81,
    KeyShiftF1 = 84,
    KeyShiftF10 = 93,
    KeyCtrlF1 = 94,
    KeyCtrlF10 = 103,
    KeyAlt1 = 120,
    KeyAlt0 = 129,
};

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
