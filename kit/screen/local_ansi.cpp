// The local ANSI interpreter. Whatever it does not understand it shows as
// text, so the sysop sees a broken sequence instead of losing it.
#include "kit/screen/local_ansi.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/records/control_codes.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "kit/wait/status_line.h"
#include "pc/crt/crt.h"

Str255 AnsiPending;
AnsiColours AnsiColour;
int16_t SavedRow = -1;
int16_t SavedColumn = -1;

namespace {

constexpr int LastColumn = 80;
constexpr size_t LongestPending = 50;

// ANSI colour order (red before blue) to PC attribute order.
constexpr uint16_t PcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The pending sequence is touched for every byte of a sequence: only its
// length is set, without clearing the storage behind it.
void ForgetPending() {
    AnsiPending.length = 0;
}

bool IsFinal(char c) {
    switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'J':
        case 'K':
        case 'f':
        case 'm':
        case 's':
        case 'u':
            return true;
        default:
            return false;
    }
}

void LocalPutChar(char c);

void LocalPutText(std::string_view text) {
    for (char c : text)
        LocalPutChar(c);
}

// Shows what is pending, followed by c, and forgets it.
void ShowPendingWith(char c) {
    Str255 shown = AnsiPending;
    ForgetPending();
    shown.push_back(c);
    LocalPutText(shown);
}

void MergeChanges() {
    if (AnsiBold) AnsiFore |= 8;
    if (AnsiBlink) AnsiFore |= 16;
    if (AnsiReverse) {
        uint16_t fore = AnsiFore;
        AnsiFore = AnsiBack;
        AnsiBack = fore & 0xFF;
    }
    AnsiChanged = false;
}

// The attribute that crt::TextColor with the foreground, then
// crt::TextBackground with the background, would leave.
inline uint8_t ColourAttribute() {
    if (AnsiChanged) [[unlikely]]
        MergeChanges();
    const uint8_t fore = static_cast<uint8_t>(AnsiFore);
    return static_cast<uint8_t>((fore & 0x0F) | ((fore & 0x90) != 0 ? 0x80 : 0) |
                                (AnsiBack & 7) << 4);
}

inline void ApplyColours() {
    crt::SetTextAttr(ColourAttribute());
}

void Backspace() {
    int x = crt::WhereX();
    int y = crt::WhereY();
    if (x > 1) {
        crt::Write("\b \b");
    } else if (y > 1) {
        // A blank in the last column wraps, so the cursor is put back on it.
        crt::GotoXY(LastColumn, y - 1);
        crt::Write(' ');
        crt::GotoXY(LastColumn, y - 1);
    }
}

void Tab() {
    int x = crt::WhereX();
    int y = crt::WhereY();
    if (x < LastColumn) {
        do
            ++x;
        while (x % 8 != 0);
    }
    if (x >= LastColumn) {
        crt::GotoXY(1, y);
        crt::Write("\r\n");
    } else {
        crt::GotoXY(x, y);
    }
}

void LocalPutChar(char c) {
    ApplyColours();
    switch (c) {
        case 7:  // the local screen stays silent
            break;
        case 8:
            Backspace();
            break;
        case 9:
            Tab();
            break;
        case 10:
        case 13:
            crt::TextBackground(0);
            crt::Write(c);
            break;
        case 11:
            crt::GotoXY(1, 1);
            break;
        case 12:
            crt::TextBackground(0);
            ClearLocalScreen();
            break;
        default:
            crt::Write(c);
            break;
    }
}

// Removes count characters of the pending sequence from index from on.
void ErasePending(size_t from, size_t count) {
    size_t size = AnsiPending.size();
    std::copy(AnsiPending.chars + from + count, AnsiPending.chars + size, AnsiPending.chars + from);
    AnsiPending.length = static_cast<uint8_t>(size - count);
}

// The next parameter from the front of the pending sequence, or -1. A
// parameter of three digits or more is no parameter: the sequence is shown.
int AnsiNextParam(char final) {
    constexpr size_t first = 2;  // after ESC "["
    std::string_view rest = AnsiPending.view().substr(std::min(first, AnsiPending.size()));
    if (std::none_of(rest.begin(), rest.end(), IsDigit)) return -1;
    if (rest.front() == ';') {
        ErasePending(first, 1);
        return 0;
    }
    size_t digits = 0;
    while (digits < rest.size() && digits < 3 && IsDigit(rest[digits]))
        ++digits;
    if (digits == 3) {
        ShowPendingWith(final);
        return -1;
    }
    int value = rest[0] - '0';
    if (digits == 2) value = value * 10 + (rest[1] - '0');
    size_t drop = digits;
    if (drop < rest.size() && rest[drop] == ';') ++drop;
    ErasePending(first, drop);
    return value;
}

int CountParam(char final) {
    int n = AnsiNextParam(final);
    return n < 0 ? 1 : n;
}

// CUU: cursor up
void CursorUp() {
    int n = CountParam('A');
    crt::GotoXY(crt::WhereX(), std::max(1, crt::WhereY() - n));
}

// CUD: cursor down, stopping at the last row of the local screen
void CursorDown() {
    int n = CountParam('B');
    crt::GotoXY(crt::WhereX(), std::min<int>(DoorState().ScreenLines, crt::WhereY() + n));
}

// CUF: cursor forward
void CursorForward() {
    int n = CountParam('C');
    crt::GotoXY(std::min(LastColumn, crt::WhereX() + n), crt::WhereY());
}

// CUB: cursor back
void CursorBack() {
    int n = CountParam('D');
    crt::GotoXY(std::max(1, crt::WhereX() - n), crt::WhereY());
}

// CUP, HVP: cursor position, row first; a place beyond the caller's screen is
// dropped.
void CursorPosition(char final) {
    int row = std::max(1, AnsiNextParam(final));
    int column = std::max(1, AnsiNextParam(final));
    if (column <= LastColumn && row <= DoorInfo.UserLines) crt::GotoXY(column, row);
}

void BlankRows(int first, int last) {
    int x = crt::WhereX();
    int y = crt::WhereY();
    crt::TextBackground(0);
    for (int row = first; row <= last; ++row) {
        crt::GotoXY(1, row);
        crt::ClrEol();
    }
    crt::GotoXY(x, y);
}

// ED: erase in display
void EraseDisplay() {
    int windowRows = crt::WindowBottom() - crt::WindowTop() + 1;
    switch (AnsiNextParam('J')) {
        case 0:
            BlankRows(crt::WhereY(), windowRows);
            break;
        case 1:
            BlankRows(1, crt::WhereY());
            break;
        case 2:
            crt::TextBackground(0);
            ClearLocalScreen();
            break;
        default:
            break;
    }
}

// EL: erase to the end of the line, whatever the parameter
void EraseLine() {
    crt::TextBackground(0);
    crt::ClrEol();
}

void ResetAttributes() {
    AnsiFore = 7;
    AnsiBack = 0;
    AnsiBold = false;
    AnsiBlink = false;
    AnsiReverse = false;
}

void GraphicParam(int p) {
    if (p == 0) {
        ResetAttributes();
        return;
    }
    if (p == 1) {
        AnsiBold = true;
    } else if (p == 5) {
        AnsiBlink = true;
    } else if (p == 7) {
        AnsiReverse = true;
    } else if (p >= 30 && p <= 37) {
        AnsiFore = PcColour[p - 30];
    } else if (p >= 40 && p <= 47) {
        AnsiBack = PcColour[p - 40];
    }
    if (p == 1 || p == 5 || p == 7 || (p >= 30 && p <= 47)) AnsiChanged = true;
}

// Parameters of one or two digits each, one ";" between two: AnsiNextParam
// would give exactly these in order. Reads them into values; false for any
// other form.
bool SimpleGraphicParams(std::string_view params, uint8_t* values, size_t& count) {
    count = 0;
    size_t i = 0;
    for (;;) {
        if (i == params.size() || !IsDigit(params[i])) return false;
        int value = params[i++] - '0';
        if (i < params.size() && IsDigit(params[i])) value = value * 10 + (params[i++] - '0');
        values[count++] = static_cast<uint8_t>(value);
        if (i == params.size()) return true;
        if (params[i++] != ';') return false;
    }
}

// The parameters carried out when they have the one-pass form; false, and
// nothing done, for any other.
bool SimpleGraphicRendition(std::string_view params) {
    uint8_t values[LongestPending];
    size_t count = 0;
    if (params.size() > LongestPending || !SimpleGraphicParams(params, values, count)) return false;
    for (size_t i = 0; i < count; ++i)
        GraphicParam(values[i]);
    return true;
}

// SGR: select graphic rendition
void SelectGraphicRendition() {
    if (AnsiPending.size() == 2) ResetAttributes();
    if (SimpleGraphicRendition(AnsiPending.view().substr(std::min<size_t>(2, AnsiPending.size()))))
        return;
    for (int p = AnsiNextParam('m'); p != -1; p = AnsiNextParam('m'))
        GraphicParam(p);
}

// SCP: save cursor position
void SavePosition() {
    SavedRow = static_cast<int16_t>(crt::WhereY());
    SavedColumn = static_cast<int16_t>(crt::WhereX());
}

// RCP: restore cursor position, once
void RestorePosition() {
    if (SavedRow != -1) crt::GotoXY(SavedColumn, SavedRow);
    SavedRow = -1;
    SavedColumn = -1;
}

void CarryOut(char final) {
    switch (final) {
        case 'A':
            CursorUp();
            break;
        case 'B':
            CursorDown();
            break;
        case 'C':
            CursorForward();
            break;
        case 'D':
            CursorBack();
            break;
        case 'H':
        case 'f':
            CursorPosition(final);
            break;
        case 'J':
            EraseDisplay();
            break;
        case 'K':
            EraseLine();
            break;
        case 'm':
            SelectGraphicRendition();
            break;
        case 's':
            SavePosition();
            break;
        case 'u':
            RestorePosition();
            break;
        default:
            break;
    }
}

// Colour sequences carried out before, each with the interpreter's state
// before and after it: a report repeats a few between its fields, and the
// same sequence from the same state always leaves the same state.
struct ColourMemo {
    alignas(16) char bytes[16] = {};
    uint64_t before = ~uint64_t{0};  // no state packs to this: its switches are bools
    uint64_t after = 0;
    size_t length = 0;
    unsigned mask = 0;  // a bit for each of the bytes
};
constexpr size_t MemoEntries = 4;
constexpr size_t LongestMemo = sizeof ColourMemo::bytes;
ColourMemo memos[MemoEntries];
size_t nextMemo = 0;

static_assert(sizeof(AnsiColours) == sizeof(uint64_t));

uint64_t PackedState() {
    return std::bit_cast<uint64_t>(AnsiColour);
}

void UnpackState(uint64_t state) {
    AnsiColour = std::bit_cast<AnsiColours>(state);
}

void Remember(std::string_view sequence, uint64_t before) {
    if (sequence.size() > LongestMemo) return;
    ColourMemo& m = memos[nextMemo];
    nextMemo = (nextMemo + 1) % MemoEntries;
    std::memcpy(m.bytes, sequence.data(), sequence.size());
    m.length = sequence.size();
    m.mask = (1u << m.length) - 1;
    m.before = before;
    m.after = PackedState();
}

// The memo of the sequence that starts text[at] in the present state, or null.
const ColourMemo* Remembered(std::string_view text, size_t at) {
    const uint64_t state = PackedState();
    const size_t left = text.size() - at;
#if defined(__SSE2__)
    if (left >= LongestMemo) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        for (const ColourMemo& m : memos) {
            if (m.before != state) continue;
            const __m128i seen = _mm_load_si128(reinterpret_cast<const __m128i*>(m.bytes));
            const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, seen)));
            if ((same & m.mask) == m.mask) return &m;
        }
        return nullptr;
    }
#endif
    for (const ColourMemo& m : memos)
        if (m.before == state && m.length <= left &&
            std::memcmp(text.data() + at, m.bytes, m.length) == 0)
            return &m;
    return nullptr;
}

bool IsPlain(unsigned char c) {
    return c != Esc && (c < 7 || c > 13);
}

// The first position from i on whose character is not plain, or the end.
size_t PlainRunEnd(std::string_view text, size_t i) {
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi8(Esc);
    const __m128i seven = _mm_set1_epi8(7);
    const __m128i six = _mm_set1_epi8(6);
    for (; text.size() - i >= 16; i += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i fromSeven = _mm_sub_epi8(c, seven);  // 7 to 13 become 0 to 6
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromSeven, six), fromSeven);
        int found = _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(c, esc)));
        if (found != 0) return i + size_t(__builtin_ctz(unsigned(found)));
    }
    // The last few: the sixteen that end the text, those before i left out.
    if (text.size() >= 16 && i < text.size()) {
        const size_t at = text.size() - 16;
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        __m128i fromSeven = _mm_sub_epi8(c, seven);
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromSeven, six), fromSeven);
        unsigned found = unsigned(_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(c, esc))));
        found &= ~((1u << (i - at)) - 1);
        return found != 0 ? at + size_t(__builtin_ctz(found)) : text.size();
    }
#endif
    while (i < text.size() && IsPlain(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// The length of the sequence at text[at] when it stands whole in the text
// (ESC "[", digits and ";", a final) and LocalAnsiChar would gather it
// without showing it, else 0.
size_t WholeSequence(std::string_view text, size_t at) {
    size_t i = at + 1;
    if (i >= text.size() || text[i] != '[') return 0;
    ++i;
    while (i < text.size() && (IsDigit(text[i]) || text[i] == ';'))
        ++i;
    if (i >= text.size() || !IsFinal(text[i]) || i - at > LongestPending) return 0;
    return i - at + 1;
}

}  // namespace

void LocalAnsiChar(char c) {
    if (c != Esc && AnsiPending.empty()) {
        LocalPutChar(c);
        return;
    }
    if (c == Esc) {
        if (AnsiPending.empty()) {
            AnsiPending.chars[0] = Esc;
            AnsiPending.length = 1;
        } else {
            // An ESC inside a sequence cancels it and starts nothing.
            ShowPendingWith(Esc);
        }
        return;
    }
    if (AnsiPending.size() == 1) {
        if (c == '[') {
            AnsiPending.push_back(c);
        } else {
            ShowPendingWith(c);
        }
        return;
    }
    if (c == '[' || !(IsDigit(c) || c == ';' || IsFinal(c))) {
        ShowPendingWith(c);
        return;
    }
    if (IsFinal(c)) {
        CarryOut(c);
        ForgetPending();
        return;
    }
    AnsiPending.push_back(c);
    if (AnsiPending.size() > LongestPending) {
        Str255 shown = AnsiPending;
        ForgetPending();
        LocalPutText(shown);
    }
}

void LocalAnsiText(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (!AnsiPending.empty() || !IsPlain(static_cast<unsigned char>(text[i]))) {
            if (AnsiPending.empty() && text[i] == Esc) {
                if (const ColourMemo* m = Remembered(text, i)) {
                    UnpackState(m->after);
                    i += m->length;
                    continue;
                }
            }
            if (size_t n = AnsiPending.empty() && text[i] == Esc ? WholeSequence(text, i) : 0) {
                // Colours in the one-pass form need no pending sequence.
                const uint64_t before = PackedState();
                if (text[i + n - 1] == 'm' && SimpleGraphicRendition(text.substr(i + 2, n - 3))) {
                    Remember(text.substr(i, n), before);
                    i += n;
                    continue;
                }
                std::memcpy(AnsiPending.chars, text.data() + i, n - 1);
                AnsiPending.length = static_cast<uint8_t>(n - 1);
                CarryOut(text[i + n - 1]);
                ForgetPending();
                i += n;
                continue;
            }
            LocalAnsiChar(text[i++]);
            continue;
        }
        size_t end = PlainRunEnd(text, i + 1);
        ApplyColours();
        crt::WriteGlyphs(text.substr(i, end - i));  // a plain run holds no control code
        i = end;
    }
}

void LocalAnsiLine(std::string_view text) {
    if (text.size() == 1 && text[0] == '\r' && AnsiPending.empty()) {
        // LocalPutChar's carriage return in a black background; the line end's
        // own carriage return then moves nothing more.
        crt::SetTextAttr(ColourAttribute() & 0x8F);
        crt::WriteLn();
        return;
    }
    LocalAnsiText(text);
    crt::WriteLn();
}

void ClearLocalScreen() {
    int rows = DoorState().ScreenLines;
    if (DoorInfo.StatusLineOn) {
        SetScreenMode();
        crt::Window(1, 3, LastColumn, rows);
        DrawStatusLine();
    } else {
        crt::Window(1, 1, LastColumn, rows);
        SetScreenMode();
    }
}

void ResetLocalAnsi() {
    AnsiPending.clear();
    ResetAttributes();
    AnsiChanged = false;
    SavedRow = -1;
    SavedColumn = -1;
}
