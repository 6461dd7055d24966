// The host's side of the local console: what the sysop's screen shows, where
// local keys come from, the screen dump, and the signals that end the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// A picture of the console as the crt hands it down; nothing here is kept.
struct ScreenView {
    const uint8_t* cells = nullptr;  // rows * 160 bytes: character, attribute
    int rows = 25;
    int cursorX = 0, cursorY = 0;  // screen position from 0
    int windowTop = 0;             // first row of the text window, from 0
    uint8_t cursorStart = 6, cursorEnd = 7;
    bool blink = true;  // attribute bit 7 blinks; else it brightens the background
    bool mono = false;
    bool videoOn = true;
    uint8_t border = 0;
    uint8_t lockFlags = 0;  // BIOS keyboard flags 0040:0017
    unsigned bells = 0;     // a count that grows with every bell
    // A word of the host's own over the window (a line waiting for its
    // call); not part of the PC's screen, so no dump shows it.
    std::string_view notice;
};

// --- the host's notice on the sysop's screen: set by a line while it waits
// for its call, empty when there is nothing to say. Main line only.
void SetConsoleNotice(std::string text);
const std::string& ConsoleNotice();

// --- CP437 glyphs as Unicode, control codes included (0 shows as a blank).
char32_t Cp437Glyph(uint8_t c);
// The CP437 byte whose glyph is u, or -1.
int Cp437FromUnicode(char32_t u);
void AppendUtf8(std::string& out, char32_t u);
// Glyphs of CP437 text as UTF-8.
std::string Cp437ToUtf8(std::string_view text);

// --- screen dump: one line per row, blank rows empty, glyphs as UTF-8,
// trailing blanks trimmed.
std::string ScreenDumpText(const ScreenView& view);
// The same, written to fd row by row; it allocates nothing (the end after a
// signal uses it). False when a write failed.
bool WriteScreenDump(int fd, const ScreenView& view);
// The row's text as UTF-8, trailing blanks trimmed (row from 0).
std::string ScreenRowUtf8(const ScreenView& view, int row);
// The screen as a terminal keeps it once the door has left it: the rows
// down to the last one that is not blank, as in the dump, each ended by CR
// LF. Fills at most capacity bytes of out and gives the count; it allocates
// nothing, so that the end after a crash can use it too.
size_t KeptScreenText(const ScreenView& view, char* out, size_t capacity);

// --- local keys: the terminal's keys, else those of the keyboard file.
// Puts the BIOS bytes of the next key (a character, or 0 and a scan code)
// into bytes and gives their count; 0 when no key is there now.
int NextConsoleKey(char bytes[2]);
// False when no key can ever arrive (no keyboard, or its file is used up).
bool ConsoleKeysCanArrive();
// The sysop's screen, on the terminal or the attached sysop's one (see
// TerminalShow for now).
void ConsoleShow(const ScreenView& view, bool now);

// --- the signals that end the program (SIGTERM, SIGINT, SIGHUP). Their
// handler notes them and wakes the loop; the main line sees them at its next
// key poll. When the main line does not end within a grace time (it is stuck
// in a blocking call, or never polls), or a second one comes, the fallback
// runs in the signal's handler and the process exits with 128 + the signal:
// the fallback must be async-signal-safe. HoldEndSignals installs the
// handler (from the moment the door holds something of the host's); until
// TakeEndSignals gives the fallback, a signal only waits for that key poll.
void HoldEndSignals();
void TakeEndSignals(void (*fallback)(int signal));
int PendingEndSignal();              // 0 while none came
const char* SignalName(int signal);  // "SIGTERM", "SIGINT", "SIGHUP" or "a signal"
// True once after the terminal's size changed (SIGWINCH).
bool TakeResize();
// The main line has begun its end: the fallback waits longer before it acts.
void NoteEnding();
// Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): restore runs first (it
// must be async-signal-safe), then the fault takes its course as before.
void InstallCrashRestore(void (*restore)());

// --- the caller's line: true when fd is the same file or device as one of
// the serial ports' host ends (DOS_COM1 to DOS_COM8).
bool IsCallerLine(int fd);
// True when both descriptors are the same file or device (/dev/tty counting
// as the controlling terminal).
bool SameFile(int a, int b);

}  // namespace host
