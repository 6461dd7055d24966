// The text console: video memory, window, cursor, colours, control
// characters, keyboard, speaker and delays, as the DOS console did them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crt {

constexpr int Columns = 80;

// Text video memory: 160 bytes a row (character, attribute) at B800h, or
// B000h when the display is monochrome.
uint8_t* VideoMemory();
uint16_t VideoSegment();
void SetMonochrome(bool mono);
bool Monochrome();
int ScreenRows();  // 25, 30, 34, 43, 50 or 60

// Text modes 2 (BW80, the monochrome screen at B000h) and 3 (CO80 at B800h)
// through the video BIOS; the 8x8 font gives 50 rows. Clears the screen with
// light grey on black, resets the window to the whole screen and puts the
// cursor home; the adapter's registers (cursor shape, blink, border, video
// on) go back to their start. Other modes are ignored.
void TextMode(int mode, bool font8x8 = false);
// 25, 30, 34, 43, 50 or 60 rows in the current mode, set up as TextMode does;
// other counts are ignored.
void SetScreenRows(int rows);

// Window in screen coordinates from 1; positions below are inside it, from 1.
// A window that does not fit the screen is ignored; a new one puts the cursor
// at its top left.
void Window(int x1, int y1, int x2, int y2);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();
void GotoXY(int x, int y);  // ignored outside the window
int WhereX();
int WhereY();

// Colours: foreground 0 to 15 (16 and up add blink), background 0 to 7.
void TextColor(uint8_t colour);
void TextBackground(uint8_t colour);
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);

// Output: 7 beeps, 8 moves left, 10 is a line feed, 13 a carriage return; other
// bytes are drawn. Wraps at the window's right edge and scrolls at its bottom;
// a row scrolled in is blank in the current attribute.
void Write(char c);
void Write(std::string_view text);
// Write for a text holding none of 7, 8, 10 and 13: every byte is drawn.
void WriteGlyphs(std::string_view text);
void WriteLn(std::string_view text = {});
void ClrEol();
void ClrScr();

void Delay(unsigned ms);
void Sound(unsigned hz);
void NoSound();
unsigned SoundFrequency();  // 0 when quiet
unsigned BellCount();       // bells rung (code 7 and tones started) since power-on

// Keyboard: KeyPressed is a poll that never waits; ReadKey waits for a key
// and gives 0 then the scan code for an extended key.
bool KeyPressed();
// The program found nothing to do in any of its inputs: the host may block
// until a key, line input, a signal or the next minute boundary. Returns at
// once while a key waits.
void ReleaseTimeSlice();
char ReadKey();
std::string ReadLn(size_t maxLength);  // the console's own line editing and echo

// The screen's row (from 1) as its stored bytes, trailing blanks removed.
std::string RowText(int row);

// The machine's wiring (machine::PowerOn): while a terminal shows the console,
// it is kept up to date, at most once a frame while output goes on
// (show.cpp).
void AttachTerminal(bool on);
// Brings the terminal up to date now (at the program's end).
void ShowNow();
// How the console ends the program, wired by the machine to DOS: halt with
// an exit code (after an end signal), and fail the read of a key that can
// never come (under the tests' fake clock) as a run-time error. Neither
// returns; Reset keeps them.
using HaltHook = void (*)(int code);
using ReadFailHook = void (*)();
void SetEndHooks(HaltHook halt, ReadFailHook readFail);

// Tests: queue BIOS key bytes; put the console back as at power-on.
void PushKeys(std::string_view bytes);
void Reset();

}  // namespace crt
