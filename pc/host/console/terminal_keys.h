// The sysop terminal's keys as the PC's BIOS gives them: a character, or 0
// followed by the scan code of an extended key.
#pragma once

#include <string>
#include <vector>

namespace host {

// One key as the terminal library reports it: a character (Unicode) or a
// function-key code.
struct TermKey {
    bool function = false;
    int code = 0;
};

// The BIOS bytes of the keys that one poll of the terminal found. An ESC
// with another key right behind it is the Alt prefix (or the meta key's
// escape); an ESC alone is the Esc key. Keys without a PC form give nothing.
std::string DecodeTerminalKeys(const std::vector<TermKey>& keys);
// True when the keys end inside what the decoder reads as one key (an ESC,
// ESC "[" or ESC "O" and parameters, no final yet): keys cut there decode
// otherwise than whole, so a poll that takes the keys in parts goes on.
bool EndsInsideSequence(const std::vector<TermKey>& keys);

}  // namespace host
