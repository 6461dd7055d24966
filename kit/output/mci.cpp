// The MCI interpreter. All its working state belongs to one call, because a
// pause met in the middle of a text prints its prompt through a nested
// expansion.
#include "kit/output/mci.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include "kit/dialogue/paging.h"
#include "kit/drivers/com_port.h"
#include "kit/records/conferences.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/crt/crt.h"

namespace {

constexpr size_t PartRoom = 254;
constexpr size_t ColourRoom = 253;
constexpr size_t LastPartRoom = 255;
constexpr size_t LongestWidth = 5;

struct Expansion {
    Str255* parts[3] = {};
    int current = 0;
    uint8_t recordedLength = 1;
    Str255 lastValue{Unfilled{}};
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

bool SameLetters(char a, char upper) {
    return a == upper || a == upper + ('a' - 'A');
}

constexpr int HexDigit(char c, bool smallLetters) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (smallLetters && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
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

// The first c from pos on, or the end of the text.
size_t Find(std::string_view text, char c, size_t pos) {
    size_t at = text.find(c, pos);
    return at == std::string_view::npos ? text.size() : at;
}

bool StartsClearScreen(std::string_view text, size_t pos) {
    if (pos + 4 >= text.size()) return false;
    return SameLetters(text[pos + 1], 'C') && SameLetters(text[pos + 2], 'L') &&
           SameLetters(text[pos + 3], 'S') && text[pos + 4] == '@';
}

}  // namespace

namespace {

// The text of one name code: where its "@" stands and its name ended, the
// pass, and the argument characters the row takes after its name.
struct Code {
    std::string_view text;
    size_t at = 0;
    size_t after = 0;
    MciPass pass = LivePass;
    size_t arguments = 0;
};

constexpr int ValueLength = -2;  // a width suffix takes the value's own length
constexpr int Unchanged = -1;

struct NameRow {
    std::string_view name;
    Str255 (*value)(Code& code);
    int recordedLength = ValueLength;
    bool liveOnly = false;  // in the capture pass the code is copied as it stands
};

uint8_t CurrentConference() {
    return static_cast<uint8_t>(DoorInfo.ConfNumber & 0xFF);
}

Str255 Num(int n) {
    return NumText(static_cast<int16_t>(n), 0);
}

Str255 Long(int32_t n) {
    return LongText(n, 0);
}

Str255 BytesAvail() {
    if (DoorInfo.RatioType == 4) {
        uint32_t left = static_cast<uint32_t>(DoorInfo.BytesAvailTop.get()) -
                        static_cast<uint32_t>(DoorInfo.BytesAvailUsed.get());
        return Long(static_cast<int32_t>(left));
    }
    double avail = DoorInfo.Ratio * DoorInfo.UploadBytes.get() - DoorInfo.DownloadBytes.get();
    if (avail > DoorInfo.BytesAvailTop) return Long(DoorInfo.BytesAvailTop);
    if (avail <= 0) return "0";
    if (avail >= 2147483647.0) return "2147483647";
    // Halves go to the even neighbour (the default rounding mode).
    return RealText(std::nearbyint(avail), 0);
}

Str255 ProtocolName() {
    uint8_t protocol = DoorInfo.Protocol;
    if (protocol == 0) return "None";
    if (protocol > ProtocolNameCount) return {};
    return BbsConfig.ProtocolNames[protocol - 1];
}

Str255 RatioTypeName() {
    static constexpr const char* Names[] = {"NONE", "FILES&BYTES", "FILES", "BYTES", "DISABLED"};
    uint8_t type = DoorInfo.RatioType;
    return type < std::size(Names) ? Names[type] : "";
}

// The characters from the code's current end, at most max of them, up to
// the stop character; they become arguments of the code.
std::string_view TakeArgument(Code& code, size_t max, char stop) {
    size_t start = code.after + code.arguments;
    size_t n = 0;
    while (n < max && start + n < code.text.size() && code.text[start + n] != stop)
        ++n;
    code.arguments += n;
    return code.text.substr(start, n);
}

Str255 GotoXy(Code& code) {
    Str255 x = TakeArgument(code, 2, ',');
    if (code.after + code.arguments < code.text.size()) ++code.arguments;  // the comma
    Str255 y = TakeArgument(code, 2, '@');
    return std::string(1, Esc) + "[" + NumText(TextToNum(y), 0).str() + ";" +
           NumText(TextToNum(x), 0).str() + "H";
}

Str255 Pause(Code& code) {
    // The capture file keeps the code itself: "@" and the six characters after it.
    if (code.pass == CapturePass) return code.text.substr(code.at, 7);
    MorePrompt();
    return {};
}

Str255 HangUp(Code&) {
    if (BbsConfig.ComSpeed != 0) ComHangUp();
    return {};
}

Str255 Wait(Code& code) {
    if (code.pass == LivePass) crt::Delay(100);
    return {};
}

Str255 Paging(uint8_t on) {
    DoorState().PagingOn = on;
    DoorState().PageLines = 0;
    return {};
}

// Matching order: a name that begins another name stands after it.
const NameRow Names[] = {
    {"BAUDSTR", [](Code&) -> Str255 { return DoorInfo.BaudText; }},
    {"BOARDNAME", [](Code&) -> Str255 { return BbsConfig.BoardName; }},
    {"BYTESAVAIL", [](Code&) { return BytesAvail(); }},
    {"CALLS", [](Code&) { return Long(DoorInfo.Calls); }},
    {"COMPUTER", [](Code&) -> Str255 { return DoorInfo.Computer; }},
    {"CONFNUM",
     [](Code&) {
         if (BbsConfig.ConfNumByList) {
             int16_t index = ConfIndex(CurrentConference());
             return ConfFileMissing() ? Str255() : Num(index);
         }
         return Num(static_cast<int16_t>(DoorInfo.ConfNumber & 0xFFFF));
     }},
    {"CONFNAME", [](Code&) { return ConfName(CurrentConference()); }},
    {"CPSDOWN", [](Code&) { return Long(DoorInfo.CpsDown); }},
    {"CPSUP", [](Code&) { return Long(DoorInfo.CpsUp); }},
    {"LEFT", [](Code&) -> Str255 { return "\x1b[1D"; }},
    {"RIGHT", [](Code&) -> Str255 { return "\x1b[1C"; }},
    {"REALNAME", [](Code&) -> Str255 { return DoorInfo.RealName; }},
    {"LOCATION", [](Code&) -> Str255 { return DoorInfo.UserLocation; }},
    {"PHONE", [](Code&) -> Str255 { return DoorInfo.Phone; }},
    {"WHO1", [](Code&) -> Str255 { return DoorInfo.Who1 ? "YES" : "NO "; }},
    {"LASTDIR",
     [](Code&) {
         uint8_t last = MaxFileDir(CurrentConference());
         return ConfFileMissing() ? Str255() : Num(last);
     }},
    {"SYSOP", [](Code&) -> Str255 { return BbsConfig.SysopName; }},
    {"HANGUP", HangUp, 0, true},
    {"LOCATED", [](Code&) -> Str255 { return BbsConfig.BoardLocation; }},
    {"USERNAME", [](Code&) -> Str255 { return DoorInfo.UserName; }},
    {"SENTBY", [](Code&) -> Str255 { return DoorInfo.SentBy; }},
    {"NAME", [](Code&) -> Str255 { return DoorInfo.UserName; }},
    {"ONLINEBAUD", [](Code&) -> Str255 { return DoorInfo.OnlineBaud; }},
    {"NODE", [](Code&) { return Num(DoorInfo.Node); }},
    {"NETNAME", [](Code&) -> Str255 { return DoorInfo.NetName; }},
    {"ENTER", [](Code&) -> Str255 { return "\r\n"; }, 5},
    {"TIMELEFT", [](Code&) { return Long(DoorInfo.TimeLeft / 60); }},
    {"TIME", [](Code&) { return ClockText(); }, 8},
    {"DATE", [](Code&) { return DateText(); }, 8},
    {"DELAY", Wait, 5},
    {"PROTOCOL", [](Code&) { return ProtocolName(); }},
    {"PAUSEOFF", [](Code&) { return Paging(0); }, Unchanged},
    {"PAUSEON", [](Code&) { return Paging(1); }, Unchanged},
    {"PAUSE", Pause, 5},
    {"DLBYTES", [](Code&) { return RealText(DoorInfo.DownloadBytes, 0); }},
    {"RATIOTYPE", [](Code&) { return RatioTypeName(); }},
    {"RATIO",
     [](Code&) -> Str255 {
         if (DoorInfo.RatioType >= 4) return "DISABLED";
         return Num(DoorInfo.Ratio);
     }},
    {"MSGLEFT", [](Code&) { return Long(DoorInfo.MessagesLeft); }},
    {"MSGREAD", [](Code&) { return Long(DoorInfo.MessagesRead); }},
    {"LASTDATEON", [](Code&) -> Str255 { return DoorInfo.LastDateOn; }},
    {"SECURITY", [](Code&) { return Num(DoorInfo.Security); }},
    {"UPBYTES", [](Code&) { return RealText(DoorInfo.UploadBytes, 0); }},
    {"DLFILES", [](Code&) { return RealText(double(DoorInfo.DownloadFiles.get()), 0); }},
    {"UPFILES", [](Code&) { return RealText(double(DoorInfo.UploadFiles.get()), 0); }},
    {"UP", [](Code&) -> Str255 { return "\x1b[1A"; }},
    {"DOWN", [](Code&) -> Str255 { return "\x1b[1B"; }},
    {"GOTOXY:", GotoXy, 0},
    {"MCI",
     [](Code& code) -> Str255 {
         // One character of any kind, the closing "@" included.
         if (code.after < code.text.size()) code.arguments = 1;
         return {};
     },
     Unchanged},
};

bool NameAt(std::string_view text, size_t pos, std::string_view name) {
    if (text.size() - pos < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = text[pos + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != name[i]) return false;
    }
    return true;
}

}  // namespace

// A letter with its 20h bit set is its small form; only that letter's two
// forms give it.
bool AnsiCaller() {
    const auto& e = DoorInfo.Emulation;
    return e.size() == 3 && (e.chars[0] | 0x20) == 'a' && (e.chars[1] | 0x20) == 'n' &&
           (e.chars[2] | 0x20) == 's';
}

namespace {

// A colour code's sequence: ESC, the foreground entry, the background entry,
// "m". A background of 8 or more blinks; a foreground of 8 or more is bold
// and resets nothing. Made once for every pair of digit values (16: none).
struct ColourEntry {
    char text[ColourSequenceRoom] = {};
    uint8_t length = 0;
};

constexpr ColourEntry MakeColourEntry(int b, int f) {
    constexpr const char* Back[16] = {";40",   ";44",   ";42",   ";46",   ";41",   ";45",
                                      ";43",   ";47",   ";40;5", ";44;5", ";42;5", ";46;5",
                                      ";41;5", ";45;5", ";43;5", ";47;5"};
    constexpr const char* Fore[16] = {"[0;30", "[0;34", "[0;32", "[0;36", "[0;31", "[0;35",
                                      "[0;33", "[0;37", "[1;30", "[1;34", "[1;32", "[1;36",
                                      "[1;31", "[1;35", "[1;33", "[1;37"};
    ColourEntry entry;
    size_t n = 0;
    entry.text[n++] = Esc;
    for (const char* c = Fore[f == 16 ? 8 : f]; *c; ++c)  // none: bold black
        entry.text[n++] = *c;
    for (const char* c = Back[b == 16 ? 7 : b]; *c; ++c)  // none: grey
        entry.text[n++] = *c;
    entry.text[n++] = 'm';
    entry.length = static_cast<uint8_t>(n);
    return entry;
}

struct ColourTable {
    uint8_t background[256] = {};  // a character's digit value, or 16
    uint8_t foreground[256] = {};
    ColourEntry entries[17][17];
};

constexpr ColourTable MakeColourTable() {
    ColourTable table;
    for (int c = 0; c < 256; ++c) {
        int b = HexDigit(static_cast<char>(c), true);
        int f = HexDigit(static_cast<char>(c), false);
        table.background[c] = static_cast<uint8_t>(b < 0 ? 16 : b);
        table.foreground[c] = static_cast<uint8_t>(f < 0 ? 16 : f);
    }
    for (int b = 0; b <= 16; ++b)
        for (int f = 0; f <= 16; ++f)
            table.entries[b][f] = MakeColourEntry(b, f);
    return table;
}

constexpr ColourTable Colours = MakeColourTable();

}  // namespace

size_t ColourSequence(char background, char foreground, char* out) {
    const ColourEntry& entry =
        Colours.entries[Colours.background[static_cast<uint8_t>(background)]]
                       [Colours.foreground[static_cast<uint8_t>(foreground)]];
    std::memcpy(out, entry.text, ColourSequenceRoom);
    return entry.length;
}

bool LookupMciName(const Str255& source, size_t pos, MciPass pass, MciNameResult& result) {
    std::string_view text = source.view();
    if (pos > text.size()) return false;
    for (const NameRow& row : Names) {
        if (!NameAt(text, pos, row.name)) continue;
        if (row.liveOnly && pass == CapturePass) return false;
        Code code{text, pos > 0 ? pos - 1 : 0, pos + row.name.size(), pass};
        result.value = row.value(code);
        result.used = row.name.size() + code.arguments;
        result.recordedLength =
            row.recordedLength == ValueLength ? int(result.value.size()) : row.recordedLength;
        return true;
    }
    return false;
}

void ExpandMci(const Str255& text, Str255& part1, Str255& part2, Str255& part3, MciPass pass) {
    ExpandMciWith(LookupMciName, text, part1, part2, part3, pass);
}

void ExpandMciWith(MciLookup lookup, const Str255& input, Str255& part1, Str255& part2,
                   Str255& part3, MciPass pass) {
    // The expansion reads a text that nothing else changes meanwhile: a copy
    // when a sink is the text itself, and before anything can run that may
    // print or change it (a name's lookup, a more prompt).
    Str255 copy(Unfilled{});
    const Str255* source = &input;
    std::string_view text = input.view();
    auto keep = [&] {
        if (source == &copy) return;
        std::memcpy(copy.chars, text.data(), text.size());
        copy.length = static_cast<uint8_t>(text.size());
        source = &copy;
        text = copy.view();
    };
    if (&input == &part1 || &input == &part2 || &input == &part3) keep();
    part1.length = 0;
    part2.length = 0;
    part3.length = 0;
    Expansion e;
    e.parts[0] = &part1;
    e.parts[1] = &part2;
    e.parts[2] = &part3;
    size_t pos = 0;
    size_t nextAt = 0, nextCtrlA = 0;  // where the next of each stands from pos on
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
                    char sequence[ColourSequenceRoom];
                    size_t n = ColourSequence(text[pos + 2], text[pos + 3], sequence);
                    e.Put(std::string_view(sequence, n), ColourRoom);
                }
                pos += 4;
                continue;
            }
            e.afterName = true;
            MciNameResult name;
            keep();
            if (lookup(*source, pos + 1, pass, name)) {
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
            if (pass == LivePass) {
                keep();
                MorePrompt();
            }
            ++pos;
            continue;
        }
        // A run of plain characters up to the next one that may start a code
        // (a ":" inside the run cannot: it follows no name).
        if (nextCtrlA <= pos) nextCtrlA = Find(text, CtrlA, pos + 1);
        if (nextAt <= pos) nextAt = Find(text, '@', pos + 1);
        size_t end = std::min(nextAt, nextCtrlA);
        e.recordedLength = 0;
        e.PutPlain(text.substr(pos, end - pos));
        pos = end;
    }
}
