// Terminal keys to BIOS key codes: the PC's scan codes for the function,
// cursor and page keys and for the Alt combinations.
#define NCURSES_WIDECHAR 1
#include "pc/host/console/terminal_keys.h"

#include <curses.h>

#include "pc/host/console/console.h"
#include "pc/host/control_codes.h"

namespace host {
namespace {

constexpr char Esc = ctl::Esc;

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
    if (c == '[') return Extended(26);
    if (c == ']') return Extended(27);
    return {};
}

// Modifiers of an xterm-style sequence: the parameter minus 1 is a bit set.
enum : int { ModShift = 1, ModAlt = 2, ModCtrl = 4 };

// A function key F1 to F12 with modifiers, in the BIOS's blocks.
std::string FKey(int n, int mods) {
    int block = (mods & ModAlt) ? 4 : (mods & ModCtrl) ? 2 : (mods & ModShift) ? 1 : 0;
    return FunctionKey(KEY_F(n + block * 12));
}

// Cursor and page keys with Ctrl have scan codes of their own.
std::string CursorKey(int plain, int mods) {
    if (mods & ModCtrl) {
        switch (plain) {
            case 75:
                return Extended(115);
            case 77:
                return Extended(116);
            case 71:
                return Extended(119);
            case 79:
                return Extended(117);
            case 73:
                return Extended(132);
            case 81:
                return Extended(118);
            default:
                break;
        }
    }
    return Extended(plain);
}

// An escape sequence that the terminal library did not know, as characters:
// CSI (ESC [) or SS3 (ESC O), parameters, a final character. Gives the BIOS
// bytes (empty for a sequence without a PC key) and how many keys it took.
std::string RawSequence(const std::vector<TermKey>& keys, size_t at, size_t& used) {
    size_t i = at + 1;
    bool ss3 = keys[i].code == 'O';
    ++i;
    std::vector<int> params;
    int value = -1;
    bool linuxF = false;  // the Linux console's ESC [ [ A to E for F1 to F5
    while (i < keys.size() && !keys[i].function) {
        int c = keys[i].code;
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (c == ';') {
            params.push_back(value);
            value = -1;
        } else if (c == '[' && i == at + 2 && !ss3) {
            linuxF = true;
        } else if (ctl::IsParameterOrIntermediate(c)) {
            // other parameter and intermediate bytes: kept out of the key
        } else {
            break;
        }
        ++i;
    }
    if (value >= 0 || !params.empty()) params.push_back(value);
    if (i >= keys.size() || keys[i].function || !ctl::IsFinal(keys[i].code)) {
        used = i - at;  // cut short: dropped
        return {};
    }
    int final = keys[i].code;
    used = i - at + 1;
    if (linuxF) return final >= 'A' && final <= 'E' ? FKey(final - 'A' + 1, 0) : std::string();
    int first = params.empty() || params[0] < 0 ? 1 : params[0];
    int mods = 0;
    if (params.size() >= 2 && params[1] > 1) mods = params[1] - 1;
    if (ss3 && params.size() == 1) mods = first > 1 ? first - 1 : 0;  // ESC O 2 P
    switch (final) {
        case 'A':
            return CursorKey(72, mods);
        case 'B':
            return CursorKey(80, mods);
        case 'C':
            return CursorKey(77, mods);
        case 'D':
            return CursorKey(75, mods);
        case 'H':
            return CursorKey(71, mods);
        case 'F':
            return CursorKey(79, mods);
        case 'E':
            return Extended(76);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return FKey(final - 'P' + 1, mods);
        case 'M':
            return ss3 ? "\r" : std::string();
        case '~':
            break;
        default:
            return {};
    }
    switch (first) {
        case 1:
        case 7:
            return CursorKey(71, mods);
        case 2:
            return Extended(82);
        case 3:
            return Extended(83);
        case 4:
        case 8:
            return CursorKey(79, mods);
        case 5:
            return CursorKey(73, mods);
        case 6:
            return CursorKey(81, mods);
        default:
            break;
    }
    static constexpr int FNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int n = 0; n < 12; ++n)
        if (FNumbers[n] == first) return FKey(n + 1, mods);
    return {};
}

bool IsChar(const TermKey& k, int c) {
    return !k.function && k.code == c;
}

}  // namespace

bool EndsInsideSequence(const std::vector<TermKey>& keys) {
    size_t esc = keys.size();
    while (esc > 0 && !IsChar(keys[esc - 1], Esc))
        --esc;
    if (esc == 0) return false;
    size_t i = esc;  // the key after the last ESC
    if (i == keys.size()) return true;
    bool ss3 = IsChar(keys[i], 'O');
    if (!ss3 && !IsChar(keys[i], '[')) return false;  // Alt and a key: whole
    // What RawSequence reads: parameters up to a final, a function key or
    // another byte ending it.
    for (++i; i < keys.size(); ++i) {
        const TermKey& k = keys[i];
        if (k.function) return false;
        bool linuxF = k.code == '[' && i == esc + 1 && !ss3;
        if (!linuxF && !ctl::IsParameterOrIntermediate(k.code)) return false;
    }
    return true;
}

std::string DecodeTerminalKeys(const std::vector<TermKey>& keys) {
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
        const TermKey& k = keys[i];
        if (IsChar(k, Esc) && i + 1 < keys.size()) {
            const TermKey& next = keys[i + 1];
            if ((IsChar(next, '[') || IsChar(next, 'O')) && i + 2 < keys.size()) {
                size_t used = 0;
                out += RawSequence(keys, i, used);
                i += used - 1;
                continue;
            }
            std::string alt = Alt(next);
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
