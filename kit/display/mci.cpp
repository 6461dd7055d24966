// The MCI interpreter. All its working state belongs to one call, because a
// pause met in the middle of a text prints its prompt through a nested
// expansion.
#include "kit/display/mci.h"

#include <algorithm>
#include <string_view>

#include "kit/core/helpers.h"
#include "kit/core/records.h"
#include "kit/display/paging.h"

namespace {

constexpr char Esc = 27;
constexpr char CtrlA = 1;
constexpr size_t PartRoom = 254;
constexpr size_t ColourRoom = 253;
constexpr size_t LastPartRoom = 255;
constexpr size_t LongestWidth = 5;

struct Expansion {
    Str255* parts[3] = {};
    int current = 0;
    uint8_t recordedLength = 1;
    Str255 lastValue;
    bool afterName = false;

    Str255& part() { return *parts[current]; }

    // An item moves on whole to the next part when it does not fit; the last
    // part takes what fits and drops the rest.
    void Put(std::string_view item, size_t room = PartRoom) {
        while (current < 2) {
            if (part().size() + item.size() <= room) {
                part().append(item);
                return;
            }
            ++current;
        }
        part().append(item.substr(0, std::min(item.size(), LastPartRoom - part().size())));
    }

    // Plain characters are single items: a run fills each part up to its room.
    void PutPlain(std::string_view run) {
        while (!run.empty()) {
            size_t room = current < 2 ? PartRoom : LastPartRoom;
            if (part().size() >= room) {
                if (current == 2) return;
                ++current;
                continue;
            }
            size_t n = std::min(room - part().size(), run.size());
            part().append(run.substr(0, n));
            run.remove_prefix(n);
        }
    }

    void DropFromEnd(size_t n) {
        Str255& p = part();
        p.length = static_cast<uint8_t>(p.size() - std::min(n, p.size()));
    }
};

bool AnsiCaller() {
    return UpperText(DoorInfo.Emulation) == "ANS";
}

bool SameLetters(char a, char upper) {
    return a == upper || a == upper + ('a' - 'A');
}

int HexDigit(char c, bool smallLetters) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (smallLetters && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// ESC, the foreground entry, the background entry, "m". A background of 8 or
// more blinks; a foreground of 8 or more is bold and resets nothing.
size_t ColourSequence(char background, char foreground, char* out) {
    static constexpr const char* Back[16] = {";40",   ";44",   ";42",   ";46",   ";41",   ";45",
                                             ";43",   ";47",   ";40;5", ";44;5", ";42;5", ";46;5",
                                             ";41;5", ";45;5", ";43;5", ";47;5"};
    static constexpr const char* Fore[16] = {"[0;30", "[0;34", "[0;32", "[0;36", "[0;31", "[0;35",
                                             "[0;33", "[0;37", "[1;30", "[1;34", "[1;32", "[1;36",
                                             "[1;31", "[1;35", "[1;33", "[1;37"};
    int b = HexDigit(background, true);
    int f = HexDigit(foreground, false);
    std::string_view fore = f < 0 ? "[1;30" : Fore[f];
    std::string_view back = b < 0 ? ";47" : Back[b];
    size_t n = 0;
    out[n++] = Esc;
    for (char c : fore)
        out[n++] = c;
    for (char c : back)
        out[n++] = c;
    out[n++] = 'm';
    return n;
}

bool IsNumberText(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && t[i] == '$') {
        ++i;
        if (i == t.size()) return false;
        for (; i < t.size(); ++i)
            if (HexDigit(t[i], true) < 0) return false;
        return true;
    }
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// ":A" or ":B" at pos while a name's value may take it. Returns the position
// after the suffix, or 0 when the suffix is no valid one.
size_t WidthSuffix(Expansion& e, std::string_view text, size_t pos) {
    size_t letter = pos + 1;
    size_t at = text.find('@', letter + 1);
    if (at == std::string_view::npos || at - (letter + 1) > LongestWidth) return 0;
    std::string_view widthText = text.substr(letter + 1, at - (letter + 1));
    if (!IsNumberText(widthText)) return 0;
    size_t n = static_cast<size_t>(std::clamp<int>(TextToNum(widthText), 0, 255));
    size_t r = e.recordedLength;
    if (SameLetters(text[letter], 'A')) {
        if (e.lastValue.size() > n) e.DropFromEnd(e.lastValue.size() - n);
        Str255 blanks;
        if (r < n) blanks.assign(std::string(n - r, ' '));
        e.Put(blanks);
        e.lastValue = blanks;
    } else {
        e.DropFromEnd(r);
        Str255 aligned;
        if (r < n) aligned.assign(std::string(n - r, ' '));
        aligned.append(e.lastValue.view().substr(0, n));
        e.Put(aligned);
        e.lastValue = aligned;
    }
    e.recordedLength = 0;
    e.afterName = false;
    return at + 1;
}

bool StartsWidthSuffix(std::string_view text, size_t pos) {
    return text[pos] == ':' && pos + 1 < text.size() &&
           (SameLetters(text[pos + 1], 'A') || SameLetters(text[pos + 1], 'B'));
}

bool StartsClearScreen(std::string_view text, size_t pos) {
    if (pos + 4 >= text.size()) return false;
    return SameLetters(text[pos + 1], 'C') && SameLetters(text[pos + 2], 'L') &&
           SameLetters(text[pos + 3], 'S') && text[pos + 4] == '@';
}

}  // namespace

bool LookupMciName(const Str255& /*text*/, size_t /*pos*/, MciPass /*pass*/,
                   MciNameResult& /*result*/) {
    return false;
}

void ExpandMci(const Str255& text, Str255& part1, Str255& part2, Str255& part3, MciPass pass) {
    ExpandMciWith(LookupMciName, text, part1, part2, part3, pass);
}

void ExpandMciWith(MciLookup lookup, const Str255& input, Str255& part1, Str255& part2,
                   Str255& part3, MciPass pass) {
    // The input is copied: a sink may be the caller's own text.
    const Str255 source = input;
    std::string_view text = source.view();
    part1.length = 0;
    part2.length = 0;
    part3.length = 0;
    Expansion e;
    e.parts[0] = &part1;
    e.parts[1] = &part2;
    e.parts[2] = &part3;
    size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '@') {
            if (StartsClearScreen(text, pos)) {
                if (AnsiCaller()) {
                    e.Put("\x1b[2J");
                } else {
                    e.Put("\f");
                }
                DoorState().PageLines = 1;
                pos += 5;
                continue;
            }
            if (pos + 1 < text.size() && SameLetters(text[pos + 1], 'X')) {
                // A code cut off by the end of the text is dropped.
                if (pos + 3 < text.size() && AnsiCaller()) {
                    char sequence[16];
                    size_t n = ColourSequence(text[pos + 2], text[pos + 3], sequence);
                    e.Put(std::string_view(sequence, n), ColourRoom);
                }
                pos += 4;
                continue;
            }
            e.afterName = true;
            MciNameResult name;
            if (lookup(source, pos + 1, pass, name)) {
                pos += 1 + name.used;
                if (pos < text.size() && text[pos] == '@') ++pos;
                e.lastValue = name.value;
                e.Put(name.value);
                if (name.recordedLength >= 0)
                    e.recordedLength = static_cast<uint8_t>(name.recordedLength);
            } else {
                e.Put("@");
                ++pos;
            }
            continue;
        }
        if (e.afterName && StartsWidthSuffix(text, pos)) {
            size_t next = WidthSuffix(e, text, pos);
            if (next != 0) {
                pos = next;
                continue;
            }
        }
        e.afterName = false;
        if (c == CtrlA) {
            if (pass == LivePass) MorePrompt();
            ++pos;
            continue;
        }
        // A run of plain characters up to the next one that may start a code.
        size_t end = pos + 1;
        while (end < text.size() && text[end] != '@' && text[end] != ':' && text[end] != CtrlA)
            ++end;
        e.recordedLength = 0;
        e.PutPlain(text.substr(pos, end - pos));
        pos = end;
    }
}
