// The end-to-end harness: the caller's terminal, through the tests' one
// emulator.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_support_internal.h"
#include "tests/support/vterm_screen.h"

// Bytes sent to a caller go through Feed into a screen emulator, and the cells are read back as
// glyphs, PC colours, rows or positions. Row, Text and Find all read through At, so its rules for
// blanks hold for them too. Built without FILTRACE_HAVE_VTERM, the interface stays the same but
// Feed drops its bytes and each cell reads as a blank; HaveTerminal tells a test which build it
// has.
extern char** environ;

namespace e2e {

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- Terminal --------------------------------------------------------------------

bool HaveTerminal() {
#ifdef FILTRACE_HAVE_VTERM
    return true;
#else
    return false;
#endif
}

// Both variants take the same three arguments, so the Terminal constructor needs no conditional of
// its own.
struct Terminal::Impl {
#ifdef FILTRACE_HAVE_VTERM
    Impl(int rows, int cols, bool utf8) : screen(rows, cols, utf8) {}
    testvt::Screen screen;
#else
    Impl(int, int, bool) {}
#endif
};

Terminal::Terminal(int rows, int cols, bool utf8)
    : impl_(std::make_unique<Impl>(rows, cols, utf8)), rows_(rows), cols_(cols) {}

Terminal::~Terminal() = default;

void Terminal::Feed(std::string_view bytes) {
#ifdef FILTRACE_HAVE_VTERM
    impl_->screen.Feed(bytes);
#else
    (void)bytes;
#endif
}

Cell Terminal::At(int row, int col) const {
    Cell cell;
    cell.glyph = " ";
#ifdef FILTRACE_HAVE_VTERM
    testvt::Cell c = impl_->screen.At(row, col);
    if (!c.chars.empty()) cell.glyph = testvt::Utf8(c.chars);
    cell.fg = testvt::PcColour(c.fg);
    cell.bg = testvt::PcColour(c.bg);
    // Bold stands for the bright half of the palette: bold 4 becomes 12, while 8 to 15 stay as
    // they are. A negative foreground has no palette number to raise, so bold makes it 15.
    if (c.bold && cell.fg >= 0 && cell.fg < 8) cell.fg += 8;
    if (c.bold && cell.fg < 0) cell.fg = 15;
    cell.blink = c.blink;
#else
    (void)row;
    (void)col;
#endif
    return cell;
}

std::string Terminal::Row(int row) const {
    std::string out;
    for (int col = 0; col < cols_; ++col)
        out += At(row, col).glyph;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Terminal::Text() const {
    std::string out;
    for (int row = 0; row < rows_; ++row)
        out += Row(row) + "\n";
    return out;
}

std::optional<std::pair<int, int>> Terminal::Find(std::string_view text) const {
    for (int row = 0; row < rows_; ++row) {
        // Columns count cells, so the row is searched cell by cell.
        std::vector<std::string> cells;
        for (int col = 0; col < cols_; ++col)
            cells.push_back(At(row, col).glyph);
        for (int col = 0; col < cols_; ++col) {
            std::string joined;
            // Whole cells are joined until they hold at least as many bytes as the text; a
            // multi-byte glyph may overshoot, so only the first text.size() bytes are compared. A
            // match never runs on into the next row.
            for (int k = col; k < cols_ && joined.size() < text.size(); ++k)
                joined += cells[k];
            if (joined.compare(0, text.size(), text) == 0) return std::make_pair(row, col);
        }
    }
    return std::nullopt;
}

std::pair<int, int> Terminal::Cursor() const {
#ifdef FILTRACE_HAVE_VTERM
    return impl_->screen.Cursor();
#else
    return {0, 0};
#endif
}

}  // namespace e2e
