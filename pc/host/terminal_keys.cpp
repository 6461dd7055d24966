// Terminal keys to BIOS key codes: the PC's scan codes for the function,
// cursor and page keys and for the Alt combinations.
#define NCURSES_WIDECHAR 1
#include "pc/host/terminal_keys.h"

#include <curses.h>

#include "pc/host/console.h"

namespace host {
namespace {

constexpr char Esc = 27;

std::string Extended(int scan) {
    return std::string{'\0', char(scan)};
}

// Scan codes of the letter keys of the PC keyboard, a to z.
constexpr unsigned char LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::string FunctionKey(int code) {
    // The terminal numbers Shift, Ctrl and Alt forms of F1 to F12 in blocks of 12.
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        int n = code - KEY_F(0);
        int block = (n - 1) / 12, key = (n - 1) % 12;  // key 0 is F1
        static constexpr int Base[5][2] = {
            {59, 133}, {84, 135}, {94, 137}, {-1, -1}, {104, 139}};  // plain, Shift, Ctrl, -, Alt
        if (Base[block][0] < 0) return {};
        return Extended(key < 10 ? Base[block][0] + key : Base[block][1] + key - 10);
    }
    switch (code) {
        case KEY_UP:
            return Extended(72);
        case KEY_DOWN:
            return Extended(80);
        case KEY_LEFT:
            return Extended(75);
        case KEY_RIGHT:
            return Extended(77);
        case KEY_HOME:
        case KEY_A1:
        case KEY_FIND:
            return Extended(71);
        case KEY_END:
        case KEY_C1:
        case KEY_SELECT:
            return Extended(79);
        case KEY_PPAGE:
        case KEY_A3:
            return Extended(73);
        case KEY_NPAGE:
        case KEY_C3:
            return Extended(81);
        case KEY_B2:
            return Extended(76);
        case KEY_IC:
            return Extended(82);
        case KEY_DC:
            return Extended(83);
        case KEY_BTAB:
            return Extended(15);
        case KEY_BACKSPACE:
            return "\b";
        case KEY_ENTER:
            return "\r";
        default:
            return {};
    }
}

std::string Character(int code) {
    if (code == '\n' || code == '\r') return "\r";
    if (code == 127) return "\b";
    if (code < 0x80) return std::string(1, char(code));
    int c = Cp437FromUnicode(char32_t(code));
    return c < 0 ? "?" : std::string(1, char(c));
}

std::string Plain(const TermKey& k) {
    return k.function ? FunctionKey(k.code) : Character(k.code);
}

// The Alt form of a key, or empty when the PC has none.
std::string Alt(const TermKey& k) {
    if (k.function) {
        if (k.code >= KEY_F(1) && k.code <= KEY_F(10)) return Extended(104 + k.code - KEY_F(1));
        return {};
    }
    int c = k.code;
    if (c >= 'a' && c <= 'z') return Extended(LetterScan[c - 'a']);
    if (c >= 'A' && c <= 'Z') return Extended(LetterScan[c - 'A']);
    if (c >= '1' && c <= '9') return Extended(120 + c - '1');
    if (c == '0') return Extended(129);
    if (c == '-') return Extended(130);
    if (c == '=') return Extended(131);
    return {};
}

}  // namespace

std::string DecodeTerminalKeys(const std::vector<TermKey>& keys) {
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
        const TermKey& k = keys[i];
        bool esc = !k.function && k.code == Esc;
        if (esc && i + 1 < keys.size()) {
            std::string alt = Alt(keys[i + 1]);
            if (!alt.empty()) {
                out += alt;
                ++i;
                continue;
            }
        }
        out += Plain(k);
    }
    return out;
}

}  // namespace host
