// The tests' one terminal emulator: libvterm's screen, fed bytes and read
// back cell by cell, for the tests that check what a terminal draws (the
// caller's screen, the sysop's terminal, the local ANSI screen against an
// independent interpreter). Header only: the suites built with libvterm
// define FILTRACE_HAVE_VTERM.
#pragma once

#ifdef FILTRACE_HAVE_VTERM

#include <vterm.h>

#include <string>
#include <string_view>
#include <utility>

#include "pc/host/console/console.h"

namespace testvt {

// One cell: its characters, the colour indexes (-1 for the terminal's default
// or a colour given as RGB) and the attributes.
struct Cell {
    std::u32string chars;  // empty for an empty cell
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
};

class Screen {
  public:
    Screen(int rows, int cols, bool utf8) : rows_(rows), cols_(cols) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, utf8 ? 1 : 0);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~Screen() { vterm_free(vt_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void Feed(std::string_view bytes) {
        if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
    }
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }

    // Row and column from 0; a cell outside the screen is empty.
    Cell At(int row, int col) const {
        Cell cell;
        VTermScreenCell c{};
        if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) return cell;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            cell.chars += char32_t(c.chars[i]);
        cell.fg = Index(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
        cell.bg = Index(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
        cell.bold = c.attrs.bold;
        cell.blink = c.attrs.blink;
        cell.reverse = c.attrs.reverse;
        cell.underline = c.attrs.underline != 0;
        return cell;
    }

    // Row and column of the cursor, from 0.
    std::pair<int, int> Cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return {pos.row, pos.col};
    }

  private:
    static int Index(const VTermColor& colour, bool isDefault) {
        return isDefault || !VTERM_COLOR_IS_INDEXED(&colour) ? -1 : int(colour.indexed.idx);
    }
    VTerm* vt_;
    VTermScreen* screen_;
    int rows_, cols_;
};

// ANSI colour numbers 0 to 7 as PC text colours (the order of the PC's
// attribute bits); 8 to 15 are their bright forms.
inline int PcColour(int ansi) {
    constexpr int AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (ansi < 0) return -1;
    return ansi < 8 ? AnsiToPc[ansi] : ansi < 16 ? AnsiToPc[ansi - 8] + 8 : -1;
}

// The characters of a cell in UTF-8, through the product's own encoder.
inline std::string Utf8(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars)
        host::AppendUtf8(out, c);
    return out;
}

}  // namespace testvt

#endif
