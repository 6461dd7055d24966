// The console's screen: video memory, text modes, window, cursor, colours and
// the character output with its control codes, wrap and scroll.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/bios/bios.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/crt/internal.h"
#include "pc/crt/view.h"
#include "pc/video/video.h"

namespace crt {

namespace internal {
Screen screen;
bool outputSincePoll = false;
// AttachTerminal alone changes this, together with WatchTurns, so the flag and the loop's source
// stay in step; ResetScreen leaves it as it is.
bool terminalShown = false;
}  // namespace internal

namespace {

using internal::screen;
video::Adapter& vid = video::adapter;

using video::RowBytes;

// Only marks the screen. Wrote also counts the write and may offer the picture at once.
void Touched() {
    internal::outputSincePoll = true;
    internal::due = true;
}

// Both from and to are included and neither is checked against the screen. When from is greater
// than to nothing is written, which is what ClrEol gets with the cursor past the window's right
// edge.
void FillCells(int row, int from, int to, uint8_t attr) {
    uint8_t* cell = vid.memory + row * RowBytes + from * 2;
    uint8_t* end = cell + (to - from + 1) * 2;
    // Eight cells a store (four without SSE2).
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi16(static_cast<short>(' ' | attr << 8));
    // A full row has no tail loop here, so RowBytes must stay a multiple of 16 or the last store
    // would run into the next row.
    if (end - cell == RowBytes) {
#pragma GCC unroll 10
        for (int i = 0; i < RowBytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i), blanks);
        return;
    }
    // 13 cells are 26 bytes: one store of 16, then the cell loop below fills the other five.
    for (; end - cell >= 16; cell += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), blanks);
#else
    const uint8_t blanks[8] = {' ', attr, ' ', attr, ' ', attr, ' ', attr};
    for (; end - cell >= 8; cell += 8)
        std::memcpy(cell, blanks, 8);
#endif
    for (; cell < end; cell += 2) {
        cell[0] = ' ';
        cell[1] = attr;
    }
}

// Scrolls the window up one row; the new bottom row is blank in attr. A
// window as wide as the screen is one block of rows.
void ScrollUp() {
    int width = (screen.right - screen.left + 1) * 2;
    uint8_t* row = vid.memory + screen.top * RowBytes + screen.left * 2;
    if (width == RowBytes) {
        // Source and target overlap, so this must be memmove. In a window of one row the size is 0
        // and only the blank fill remains.
        std::memmove(row, row + RowBytes, size_t(screen.bottom - screen.top) * RowBytes);
    } else {
        // Rows go from the top down, since each is overwritten only after it has been copied to
        // the row above. Cells left and right of the window stay.
        for (int y = screen.top; y < screen.bottom; ++y, row += RowBytes)
            std::memmove(row, row + RowBytes, width);
    }
    FillCells(screen.bottom, screen.left, screen.right, screen.attr);
}

// The column is the caller's business: it must be set before the call, because Wrote may show the
// picture from in here.
void LineFeed() {
    if (vid.cursorY < screen.bottom)
        ++vid.cursorY;
    else
        ScrollUp();
    if (internal::terminalShown) internal::Wrote();
}

// Bell, backspace, line feed and carriage return; the other codes below 32, tab among them, are
// drawn as glyphs.
constexpr uint32_t ControlMask = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);

inline bool IsControl(uint8_t c) {
    // The range test has to come first, as shifting a 32-bit value by 32 or more is undefined.
    return c <= 13 && (ControlMask >> c) & 1;
}

inline void Put(uint8_t c) {
    if (IsControl(c)) {
        switch (c) {
            case 7:
                ++screen.bells;
                return;
            case 8:
                // Backspace stops at the window's left edge and erases nothing, so ReadLn writes
                // backspace, space, backspace to rub out a character.
                if (vid.cursorX > screen.left) --vid.cursorX;
                return;
            case 10:
                LineFeed();
                return;
            // Only 13 gets here, since IsControl lets no other code through.
            default:
                vid.cursorX = screen.left;
                return;
        }
    }
    uint8_t* cell = vid.memory + vid.cursorY * RowBytes + vid.cursorX * 2;
    cell[0] = c;
    cell[1] = screen.attr;
    // The wrap comes with the character that fills the last column, not with the next one, so
    // drawing in the window's bottom right cell scrolls it.
    if (++vid.cursorX > screen.right) {
        vid.cursorX = screen.left;
        LineFeed();
    }
}

// After a mode set the window is the whole screen, as the BIOS left it.
void WholeScreen() {
    // The mode must be set before this, because the bottom edge is taken from the adapter's row
    // count.
    screen.left = screen.top = 0;
    screen.right = Columns - 1;
    screen.bottom = vid.rows - 1;
    Touched();
}

}  // namespace

uint8_t* VideoMemory() {
    return vid.memory;
}

uint16_t VideoSegment() {
    return vid.segment;
}

void SetMonochrome(bool mono) {
    video::SetMonochrome(mono);
    Touched();
}

bool Monochrome() {
    // B000 is the segment of the monochrome adapter's text memory, so the segment itself tells the
    // state and no flag is kept.
    return vid.segment == 0xB000;
}

int ScreenRows() {
    return vid.rows;
}

void TextMode(int mode, bool font8x8) {
    if (mode != 2 && mode != 3) return;
    bios::SetVideoMode(uint8_t(mode), font8x8 ? 50 : 25);
    WholeScreen();
}

void SetScreenRows(int rows) {
    if (!video::ValidRows(rows)) return;
    bios::SetVideoMode(Monochrome() ? 2 : 3, rows);
    WholeScreen();
}

void Window(int x1, int y1, int x2, int y2) {
    // Coordinates count from 1 with both edges included. A bad set is ignored as a whole, leaving
    // the old window and cursor; 10, 5, 70, 20 becomes 9, 4, 69, 19.
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > Columns || y2 > vid.rows) return;
    screen.left = x1 - 1;
    screen.top = y1 - 1;
    screen.right = x2 - 1;
    screen.bottom = y2 - 1;
    vid.cursorX = screen.left;
    vid.cursorY = screen.top;
}

int WindowLeft() {
    return screen.left + 1;
}
int WindowTop() {
    return screen.top + 1;
}
int WindowRight() {
    return screen.right + 1;
}
int WindowBottom() {
    return screen.bottom + 1;
}

// Positions count from 1 inside the window: with left at 9, x = 5 puts the cursor in screen column
// 13. One outside the window leaves the cursor alone. A move does not mark the screen due.
void GotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > screen.right - screen.left + 1 || y > screen.bottom - screen.top + 1)
        return;
    vid.cursorX = screen.left + x - 1;
    vid.cursorY = screen.top + y - 1;
}

int WhereX() {
    return vid.cursorX - screen.left + 1;
}

int WhereY() {
    return vid.cursorY - screen.top + 1;
}

void TextColor(uint8_t colour) {
    // The background bits stay, and either 0x10 or 0x80 in colour sets the blink bit. With attr
    // 0x17, colour 0x1E gives 0x9E, while 0x0E gives 0x1E and so ends blinking.
    screen.attr = uint8_t((screen.attr & 0x70) | (colour & 0x0F) | ((colour & 0x90) ? 0x80 : 0));
}

void TextBackground(uint8_t colour) {
    // Blink and foreground stay; only three bits of colour count, so 12 acts as 4 and turns 0x07
    // into 0x47.
    screen.attr = uint8_t((screen.attr & 0x8F) | ((colour & 0x07) << 4));
}

uint8_t TextAttr() {
    return screen.attr;
}

void SetTextAttr(uint8_t attr) {
    screen.attr = attr;
}

void Write(char c) {
    Put(uint8_t(c));
    Touched();
}

// Each run of drawn bytes that fits on the cursor's row goes into video
// memory in one loop; control codes and a cursor already past the window's
// right edge take Put's way, so the cells, wrap and scroll are Put's.
namespace {

#if defined(__SSE2__)
// Sixteen (or eight) cells from as many bytes, when no byte of them is 13 or
// less (the control codes are among those; the byte loop sorts them out).
inline bool Cells16(const uint8_t* p, uint8_t* cell, __m128i attrs) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_set1_epi8(13);
    // SSE2 has no unsigned byte compare, so a byte counts as 13 or less when its minimum with 13
    // is the byte itself. A tab (9) also refuses the block, though it is drawn. Nothing has been
    // stored by then.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chars, low), chars)) != 0) return false;
    // Unpacking interleaves each character with the attribute, which is the byte order of the
    // cells; the low half makes cells 0 to 7, the high half 8 to 15.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(chars, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 16), _mm_unpackhi_epi8(chars, attrs));
    return true;
}

inline bool Cells8(const uint8_t* p, uint8_t* cell, __m128i attrs) {
    const __m128i chars = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_set1_epi8(13);
    // The 8-byte load zeroes the upper half, and zeros count as low bytes; without the 0xFF mask
    // every block would be refused.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chars, low), chars)) & 0xFF) != 0)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(chars, attrs));
    return true;
}

inline void Cells4(const uint8_t* p, uint8_t* cell, __m128i attrs) {
    int chars;
    std::memcpy(&chars, p, sizeof chars);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cell),
                     _mm_unpacklo_epi8(_mm_cvtsi32_si128(chars), attrs));
}
#endif

// n cells (n at least 1) from bytes that are all drawn, none checked: the
// last block of a run reaches back over cells of the same run, which get the
// same bytes again.
inline void StoreCells(const uint8_t* p, size_t n, uint8_t* cell, uint8_t attr) {
#if defined(__SSE2__)
    const __m128i attrs = _mm_set1_epi8(char(attr));
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i),
                             _mm_unpacklo_epi8(chars, attrs));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i + 16),
                             _mm_unpackhi_epi8(chars, attrs));
        }
        // With n = 21 the loop stored bytes 0 to 15 and this block stores 5 to 20.
        if (i < n) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * (n - 16)),
                             _mm_unpacklo_epi8(chars, attrs));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * (n - 16) + 16),
                             _mm_unpackhi_epi8(chars, attrs));
        }
        return;
    }
    // With n = 11 the two halves cover bytes 0 to 7 and 3 to 10; the same trick with fours serves
    // 4 to 7 bytes below.
    if (n >= 8) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(first, attrs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * (n - 8)),
                         _mm_unpacklo_epi8(last, attrs));
        return;
    }
    if (n >= 4) {
        Cells4(p, cell, attrs);
        Cells4(p + n - 4, cell + 2 * (n - 4), attrs);
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i) {
        cell[2 * i] = p[i];
        cell[2 * i + 1] = attr;
    }
}

}  // namespace

// For text without control codes: StoreCells would draw a 13 or 10 as a glyph where Write obeys
// it.
void WriteGlyphs(std::string_view text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        int room = screen.right - vid.cursorX + 1;
        if (room <= 0) {
            Put(*p++);
            continue;
        }
        // Both values are at least 1 here, as StoreCells requires.
        size_t n = std::min<size_t>(size_t(room), size_t(end - p));
        StoreCells(p, n, vid.memory + vid.cursorY * RowBytes + vid.cursorX * 2, screen.attr);
        p += n;
        vid.cursorX += int(n);
        if (vid.cursorX > screen.right) {
            vid.cursorX = screen.left;
            LineFeed();
        }
    }
    Touched();
    if (internal::terminalShown) internal::Wrote();
}

void Write(std::string_view text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        int room = screen.right - vid.cursorX + 1;
        // Put takes one byte each time, so the loop moves on even with no room left on the row.
        if (room <= 0 || IsControl(*p)) {
            Put(*p++);
            continue;
        }
        const uint8_t* stop = p + std::min<ptrdiff_t>(room, end - p);
        uint8_t* cell = vid.memory + vid.cursorY * RowBytes + vid.cursorX * 2;
        const uint8_t attr = screen.attr;
        const uint8_t* from = p;
#if defined(__SSE2__)
        const __m128i attrs = _mm_set1_epi8(char(attr));
        // A refused block leaves p and cell where they were, and the byte loop below then draws up
        // to the control code, if there is one.
        while (stop - p >= 16 && Cells16(p, cell, attrs)) {
            p += 16;
            cell += 32;
        }
        // The run's last cells, eight at a time; the last eight may reach back
        // over cells of this run already written, which get the same again.
        if (ptrdiff_t left = stop - p; left < 16) {
            if (left >= 8 && Cells8(p, cell, attrs)) {
                p += 8;
                cell += 16;
                left -= 8;
            }
            // For a run of 13 bytes the block above took 0 to 7, leaving 5; this one starts at
            // byte 5, three cells back, and ends at 12. The test against from keeps it from
            // reaching before the run.
            if (left > 0 && left < 8 && stop - from >= 8 &&
                Cells8(stop - 8, cell - 2 * (8 - left), attrs)) {
                p = stop;
                cell += 2 * left;
            }
        }
#endif
        // Ends at a control code, which the next pass of the outer loop hands to Put.
        while (p < stop && !IsControl(*p)) {
            cell[0] = *p++;
            cell[1] = attr;
            cell += 2;
        }
        vid.cursorX += int(p - from);
        if (vid.cursorX > screen.right) {
            vid.cursorX = screen.left;
            LineFeed();
        }
    }
    Touched();
    if (internal::terminalShown) internal::Wrote();
}

// Text that exactly fills the row has already wrapped in Write, so the line feed here leaves an
// empty row after it.
void WriteLn(std::string_view text) {
    if (!text.empty()) Write(text);
    Put(13);
    Put(10);
    Touched();
}

void ClrEol() {
    FillCells(vid.cursorY, vid.cursorX, screen.right, screen.attr);
    Touched();
}

void ClrScr() {
    for (int y = screen.top; y <= screen.bottom; ++y)
        FillCells(y, screen.left, screen.right, screen.attr);
    vid.cursorX = screen.left;
    vid.cursorY = screen.top;
    Touched();
}

unsigned BellCount() {
    // A running total: code 7 adds one, and so does Sound when it starts from silence. ResetScreen
    // sets it back to 0.
    return screen.bells;
}

// Rows count from 1 on the whole screen, whatever the window.
std::string RowText(int row) {
    if (row < 1 || row > vid.rows) return {};
    const uint8_t* cell = VideoMemory() + (row - 1) * RowBytes;
    std::string text;
    for (int x = 0; x < Columns; ++x)
        text += char(cell[x * 2]);
    // The length of 2 is given because a plain literal would end at its zero byte. Only trailing
    // blanks and zeros go.
    size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void AttachTerminal(bool on) {
    // Acts only on a change, so the loop's source is not added twice.
    if (on != internal::terminalShown) internal::WatchTurns(on);
    internal::terminalShown = on;
}

void ShowNow() {
    if (internal::terminalShown) internal::Offer(true);
}

host::ScreenView CurrentView() {
    host::ScreenView v;
    v.cells = VideoMemory();
    v.rows = vid.rows;
    v.cursorX = vid.cursorX;
    v.cursorY = vid.cursorY;
    v.windowTop = screen.top;
    v.cursorStart = vid.cursorStart;
    v.cursorEnd = vid.cursorEnd;
    v.blink = vid.blink;
    v.mono = Monochrome();
    v.videoOn = vid.on;
    v.border = vid.border;
    // The BIOS keyboard flags at 0040:0017, which hold the lock states.
    v.lockFlags = *bus::Mem(0x40, 0x17);
    v.bells = screen.bells;
    v.notice = host::ConsoleNotice();
    return v;
}

namespace internal {

// WholeScreen comes last because it needs the row count that the mode set leaves.
void ResetScreen() {
    screen = Screen{};
    outputSincePoll = false;
    video::Reset();
    bios::SetVideoMode(3, 25);
    WholeScreen();
}

}  // namespace internal

void Reset() {
    internal::ResetScreen();
    internal::ResetKeyboard();
}

}  // namespace crt
