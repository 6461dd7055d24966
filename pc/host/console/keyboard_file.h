// The headless keyboard: a file or FIFO whose bytes are BIOS key bytes.
#pragma once

#include <string>

namespace host {

// Opens the file or FIFO; false when it cannot be opened. A FIFO is held
// open for writing too, so that it never reads as ended between writers.
bool OpenKeyboardFile(const std::string& path);
void CloseKeyboardFile();
// The bytes of the next key (1, or 2 for 0 and a scan code); 0 when none is
// there now. A 0 with no scan code behind it at the end is dropped.
int KeyboardFileNextKey(char bytes[2]);
// False once a plain file is used up (or none is open).
bool KeyboardFileLive();

}  // namespace host
