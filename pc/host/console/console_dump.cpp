// The screen as text: the screen dump and the last message line.
#include <unistd.h>

#include <cerrno>

#include "pc/host/console/console.h"

namespace host {

namespace {

// 0 and 255 show as blanks on the PC's screen as well.
bool Blank(uint8_t c) {
    return c == ' ' || c == 0 || c == 0xFF;
}

// The row's width without its trailing blanks.
int RowEnd(const uint8_t* cell) {
    int end = 80;
    // Characters lie at the even offsets; the attributes between them are not looked at, so a
    // coloured blank is trimmed too. A wholly blank row gives 0.
    while (end > 0 && Blank(cell[(end - 1) * 2]))
        --end;
    return end;
}

}  // namespace

std::string ScreenRowUtf8(const ScreenView& view, int row) {
    if (view.cells == nullptr || row < 0 || row >= view.rows) return {};
    const uint8_t* cell = view.cells + row * 160;
    int end = RowEnd(cell);
    std::string out;
    for (int x = 0; x < end; ++x)
        AppendUtf8(out, Cp437Glyph(cell[x * 2]));
    return out;
}

size_t KeptScreenText(const ScreenView& view, char* out, size_t capacity) {
    if (view.cells == nullptr) return 0;
    // Ends at -1 when every row is blank, and then nothing is put out. Blank rows above the last
    // filled one are kept.
    int last = view.rows - 1;
    while (last >= 0 && RowEnd(view.cells + last * 160) == 0)
        --last;
    size_t n = 0;
    auto put = [&](char c) {
        // Bytes past capacity are dropped, so n never exceeds it. No closing zero is written: the
        // count alone tells the length.
        if (n < capacity) out[n++] = c;
    };
    for (int row = 0; row <= last; ++row) {
        const uint8_t* cell = view.cells + row * 160;
        int end = RowEnd(cell);
        for (int x = 0; x < end; ++x) {
            // Every glyph of the table lies below U+10000: three bytes at most.
            char32_t u = Cp437Glyph(cell[x * 2]);
            if (u < 0x80) {
                put(char(u));
            } else if (u < 0x800) {
                // Two bytes, with the upper bits in the first: U+00E9 becomes C3 A9.
                put(char(0xC0 | (u >> 6)));
                put(char(0x80 | (u & 0x3F)));
            } else {
                // Three bytes carry 4, 6 and 6 bits: U+2588 becomes E2 96 88. Encoded by hand
                // because AppendUtf8 works on a std::string, which may allocate.
                put(char(0xE0 | (u >> 12)));
                put(char(0x80 | ((u >> 6) & 0x3F)));
                put(char(0x80 | (u & 0x3F)));
            }
        }
        put('\r');
        put('\n');
    }
    return n;
}

bool WriteScreenDump(int fd, const ScreenView& view) {
    // A row is at most 80 glyphs of three bytes each, and its line feed.
    char row[80 * 3 + 1];
    for (int y = 0; y < view.rows; ++y) {
        size_t n = 0;
        // Without cells each row still gives its line feed, as in ScreenDumpText.
        if (view.cells != nullptr) {
            const uint8_t* cell = view.cells + y * 160;
            int end = RowEnd(cell);
            for (int x = 0; x < end; ++x) {
                char32_t u = Cp437Glyph(cell[x * 2]);
                if (u < 0x80) {
                    row[n++] = char(u);
                } else if (u < 0x800) {
                    row[n++] = char(0xC0 | (u >> 6));
                    row[n++] = char(0x80 | (u & 0x3F));
                } else {
                    row[n++] = char(0xE0 | (u >> 12));
                    row[n++] = char(0x80 | ((u >> 6) & 0x3F));
                    row[n++] = char(0x80 | (u & 0x3F));
                }
            }
        }
        row[n++] = '\n';
        // write may take only part of the row, so the rest is offered again from done. An
        // interrupted call is repeated; a return of 0 counts as failure, since repeating it might
        // never end.
        for (size_t done = 0; done < n;) {
            ssize_t w = write(fd, row + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += size_t(w);
        }
    }
    return true;
}

std::string ScreenDumpText(const ScreenView& view) {
    std::string out;
    for (int row = 0; row < view.rows; ++row) {
        // A row without its trailing blanks, or an empty string when there are no cells, so the
        // line count is always view.rows.
        out += ScreenRowUtf8(view, row);
        out += '\n';
    }
    return out;
}

}  // namespace host
