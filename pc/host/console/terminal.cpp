// The sysop's screen on a terminal. Only the cells that changed since the
// last picture are drawn again; the pace is set by the key polls and by a
// frame limit during output.
#define NCURSES_WIDECHAR 1
#include "pc/host/console/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/host/console/terminal_keys.h"
#include "pc/host/console/terminal_layout.h"
#include "pc/host/loop.h"

namespace host {
namespace {

constexpr int ScreenColumns = 80;
constexpr uint64_t FrameMs = 20;
constexpr size_t MostKeysPerPoll = 64;  // keys the terminal library is asked for at once

// Sixteen has a curses pair for each PC colour pair, Eight shows bright foregrounds in bold and
// bright backgrounds as dark ones, and None has only bold and reverse to tell colours apart.
enum class Palette { None, Eight, Sixteen };

struct Terminal {
    bool active = false;
    int owner = -1;  // the descriptor handed in
    int fd = -1;     // the library's input
    FILE* out = nullptr;
    FILE* in = nullptr;
    SCREEN* screen = nullptr;
    Palette palette = Palette::None;
    // Used with Sixteen only: entry pair - 1 tells whether Pair has already set up that curses
    // pair.
    bool pairReady[256] = {};
    // The last picture, to draw only what changed.
    std::vector<uint8_t> shadow;  // the video bytes as last drawn
    // 0 until the first picture is drawn, which keeps KeepLastScreen from writing anything.
    int shadowRows = 0;
    TerminalLayout layout;
    bool blink = true, mono = false, videoOn = true;
    uint8_t border = 0, lights = 0;
    std::string notice;
    // Start in the low byte, end in the next: 6 and 7 give 0x0706.
    int cursorShape = -1;  // start and end as last handed in
    int shownMode = -1;    // what curs_set last made of it
    int cursorX = -1, cursorY = -1;
    unsigned bells = 0;
    // Makes the next Draw erase the window and draw each visible cell, whatever the shadow holds.
    bool full = true;
    uint64_t lastShow = 0;
    std::string keys;  // decoded BIOS bytes not yet taken
};
Terminal term;

// What the async-signal-safe restore needs, prepared while all is calm.
struct termios savedModes;
bool haveSavedModes = false;
char resetCodes[256];
size_t resetLength = 0;
// Also the switch for TerminalEmergencyRestore: set once the modes and reset codes are ready, and
// back to -1 before CloseTerminal starts its own restore, so that the two do not both run.
volatile sig_atomic_t emergencyFd = -1;
// The last screen as text, for the terminal's normal screen: 60 rows of 80
// glyphs of up to three bytes, and the line ends.
char keptScreen[60 * (80 * 3 + 2)];

// A monotonic clock, so that setting the system time cannot stall the frame limit.
uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// The library encodes wide glyphs by LC_CTYPE. The environment's locale stays if it is UTF-8, else
// the first of the three names the system knows is taken; if it knows none, nothing changes.
void UseUtf8Locale() {
    setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (setlocale(LC_CTYPE, name) != nullptr) return;
}

// Works only after newterm, which loads the terminal entry that tigetstr searches. A capability
// that is absent, or that would fill resetCodes to its end, is left out whole, never cut in the
// middle.
void AppendCap(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(s);
    if (resetLength + n >= sizeof resetCodes) return;
    std::memcpy(resetCodes + resetLength, s, n);
    resetLength += n;
}

// PC colours 0 to 7 are blue-green-red ordered; the terminal's are red-green-blue.
int CursesColour(int pc) {
    static constexpr int Map[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    // Bit 3, the bright half, carries over as 8: light red, 12, is COLOR_RED (1) plus 8, so 9.
    return Map[pc & 7] + ((pc & 8) ? 8 : 0);
}

void SetUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    // 257 because the 256 colour pairs are numbered from 1 and pair 0 is not used for them.
    if (COLORS >= 16 && COLOR_PAIRS >= 257) {
        term.palette = Palette::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        term.palette = Palette::Eight;
        // Pair 0 is light grey on black already; (7, 0) and (0, 0) swap places.
        for (int fg = 0; fg < 8; ++fg)
            for (int bg = 0; bg < 8; ++bg) {
                int index = fg * 8 + bg;
                // Light grey on black is 7 * 8 + 0 = 56. Pair makes the same swap, and the two
                // must stay alike.
                int pair = index == 56 ? 0 : index == 0 ? 56 : index;
                if (pair != 0)
                    init_pair(short(pair), short(CursesColour(fg)), short(CursesColour(bg)));
            }
    }
}

// The terminal's colour pair and attributes for a PC colour pair.
short Pair(int fg, int bg, attr_t& attrs) {
    switch (term.palette) {
        case Palette::Sixteen: {
            // Light grey on blue, 7 and 1, is 1 + 112 + 1 = 114. Pairs are set up at their first
            // use.
            int pair = 1 + fg * 16 + bg;
            if (!term.pairReady[pair - 1]) {
                init_pair(short(pair), short(CursesColour(fg)), short(CursesColour(bg)));
                term.pairReady[pair - 1] = true;
            }
            return short(pair);
        }
        case Palette::Eight: {
            if (fg & 8) attrs |= A_BOLD;
            int index = (fg & 7) * 8 + (bg & 7);
            return short(index == 56 ? 0 : index == 0 ? 56 : index);
        }
        case Palette::None:
            if (fg & 8) attrs |= A_BOLD;
            // Without colours, every background but black looks the same: reversed.
            if ((bg & 7) != 0) attrs |= A_REVERSE;
            return 0;
    }
    return 0;
}

// With the video off, each cell is drawn as a blank in black on black, but the shadow still takes
// the real bytes, so Draw must redraw fully when the video comes back.
void DrawCell(int row, int col, uint8_t ch, uint8_t attr) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    char32_t glyph = Cp437Glyph(ch);
    if (!term.videoOn) {
        glyph = U' ';
        pair = Pair(0, 0, attrs);
    } else if (term.mono) {
        // The monochrome adapter: underline, intensity, reverse and blink.
        bool reverse = (attr & 0x70) == 0x70 && (attr & 0x07) == 0;
        // The attributes 0x00, 0x08, 0x80 and 0x88 hide their character.
        if ((attr & 0x77) == 0) glyph = U' ';
        if (reverse) attrs |= A_REVERSE;
        if ((attr & 0x07) == 1) attrs |= A_UNDERLINE;
        if (attr & 0x08) attrs |= A_BOLD;
        if ((attr & 0x80) && term.blink) attrs |= A_BLINK;
    } else {
        int fg = attr & 0x0F;
        int bg = (attr >> 4) & 0x07;
        // 0x9F is white on blue: blinking if blink is set, else steady on light blue, as
        // background 1 becomes 9.
        if (attr & 0x80) {
            if (term.blink)
                attrs |= A_BLINK;
            else
                bg |= 8;
        }
        if (term.palette != Palette::Sixteen) bg &= 7;
        pair = Pair(fg, bg, attrs);
    }
    wchar_t text[2] = {wchar_t(glyph), 0};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
}

// The border colour and the keyboard lights, right of the door's 80 columns.
void DrawIndicators() {
    // Columns count from 0: a terminal of 82 or more gets a gap and uses column 81, one of 81 uses
    // column 80 right beside the picture, and a narrower one shows no indicators.
    int col = COLS >= ScreenColumns + 2   ? ScreenColumns + 1
              : COLS == ScreenColumns + 1 ? ScreenColumns
                                          : -1;
    if (col < 0) return;
    attr_t attrs = A_NORMAL;
    int border = term.videoOn ? term.border & 0x0F : 0;
    if (term.palette != Palette::Sixteen) border &= 7;
    short pair = Pair(7, border, attrs);
    if (term.palette == Palette::None && border == 0) attrs = A_NORMAL;
    wchar_t blank[2] = {L' ', 0};
    cchar_t cc;
    setcchar(&cc, blank, attrs, pair, nullptr);
    mvwadd_wch(stdscr, 0, col, &cc);
    static constexpr struct {
        uint8_t bit;
        char name;
    } Lights[] = {{0x20, 'N'}, {0x40, 'C'}, {0x10, 'S'}};
    // Row 0 holds the border colour, so the lights start in row 1; a terminal of two rows shows
    // only the first. A light that is off is written as a blank to wipe its letter.
    for (int i = 0; i < 3 && i + 1 < LINES; ++i) {
        bool on = term.lights & Lights[i].bit;
        mvwaddch(stdscr, i + 1, col,
                 on ? chtype(Lights[i].name) | A_REVERSE | A_BOLD : chtype(' '));
    }
}

// Uses nothing but write, because the restore after a crash calls it too. Short writes go on where
// they stopped; any error but EINTR gives up the rest.
void WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= size_t(w);
    }
}

// The door's last picture stays readable on the normal screen, which the
// terminal shows again once the door has left the alternate one.
void KeepLastScreen(int fd) {
    // Draw sizes the shadow before it sets shadowRows, so a fault between the two can leave more
    // rows counted than held; then nothing is written.
    if (term.shadowRows <= 0 || term.shadow.size() < size_t(term.shadowRows) * ScreenColumns * 2)
        return;
    ScreenView last;
    last.cells = term.shadow.data();
    last.rows = term.shadowRows;
    WriteAll(fd, keptScreen, KeptScreenText(last, keptScreen, sizeof keptScreen));
}

void ApplyResize() {
    winsize ws{};
    // If the call fails or gives a zero side, the library keeps its size, but the next picture is
    // still drawn in full.
    if (ioctl(term.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    term.full = true;
}

// Marks where window rows are out of sight: the door's last column of the
// first or last row shown, in reverse video.
void DrawCutMarks(const TerminalLayout& layout) {
    int col = (COLS < ScreenColumns ? COLS : ScreenColumns) - 1;
    if (col < 0) return;
    auto mark = [&](int row, const wchar_t* glyph) {
        cchar_t cc;
        attr_t attrs = A_REVERSE | A_BOLD;
        short pair = Pair(7, 0, attrs);
        setcchar(&cc, glyph, attrs, pair, nullptr);
        mvwadd_wch(stdscr, row, col, &cc);
    };
    // With pinned 2 and shown 20 the marks stand in rows 2 and 21.
    if (layout.cutAbove) mark(layout.pinned, L"\u25B2");
    if (layout.cutBelow) mark(layout.pinned + layout.shown - 1, L"\u25BC");
}

// The host's notice, in reverse video across the middle of the window rows
// on the terminal.
void DrawNotice(const ScreenView& view, const TerminalLayout& layout) {
    if (view.notice.empty()) return;
    // The window's rows as the terminal shows them.
    int first = layout.pinned, last = layout.pinned + layout.shown - 1;
    // When every row of the view is shown, the window begins at its own top.
    if (layout.shown == view.rows) first = view.windowTop;
    last = std::min(last, LINES - 1);
    // A window that starts below the terminal's last row still gets a row to write in.
    first = std::min(first, last);
    int row = first + (last - first) / 2;
    int width = COLS < ScreenColumns ? COLS : ScreenColumns;
    std::string text(1, ' ');
    text.append(view.notice).append(1, ' ');
    // Cutting to the width keeps col from going negative. A notice of 20 characters becomes 22
    // with its blanks and starts at column 29 of 80.
    if (int(text.size()) > width) text.resize(size_t(width));
    int col = (width - int(text.size())) / 2;
    attr_t attrs = A_REVERSE | A_BOLD;
    short pair = Pair(7, 0, attrs);
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t glyph[2] = {wchar_t(Cp437Glyph(uint8_t(text[i]))), 0};
        cchar_t cc;
        setcchar(&cc, glyph, attrs, pair, nullptr);
        mvwadd_wch(stdscr, row, col + int(i), &cc);
    }
}

// Takes a pending resize first, because the layout depends on LINES, then returns early if nothing
// differs from the last picture. Otherwise it draws changed cells, lays marks and notice over
// them, and sends everything in one update at the end.
void Draw(const ScreenView& view) {
    if (TakeResize()) ApplyResize();
    int rows = view.rows;
    TerminalLayout layout = LayOutRows(rows, view.windowTop, LINES, view.cursorY, term.layout.top);
    size_t bytes = size_t(rows) * ScreenColumns * 2;
    // An idle door offers the same picture at every poll: nothing to send.
    if (!term.full && term.shadowRows == rows && term.layout == layout &&
        term.blink == view.blink && term.mono == view.mono && term.videoOn == view.videoOn &&
        term.border == view.border && term.lights == view.lockFlags &&
        term.cursorX == view.cursorX && term.cursorY == view.cursorY && term.bells == view.bells &&
        term.cursorShape == (view.cursorStart | (view.cursorEnd << 8)) &&
        term.notice == view.notice && std::memcmp(term.shadow.data(), view.cells, bytes) == 0)
        return;
    // These change how or where cells appear without changing their bytes, so comparing with the
    // shadow would miss them. A changed notice must also uncover the cells under the old one.
    if (term.shadowRows != rows || !(term.layout == layout) || term.blink != view.blink ||
        term.mono != view.mono || term.videoOn != view.videoOn || term.notice != view.notice)
        term.full = true;
    term.notice = view.notice;
    term.blink = view.blink;
    term.mono = view.mono;
    term.videoOn = view.videoOn;
    term.layout = layout;
    if (term.full) {
        werase(stdscr);
        // This gives the shadow the size that the row pointers and the memcpy below rely on. The
        // zeros are never compared, as full skips the comparison.
        term.shadow.assign(bytes, 0);
        term.shadowRows = rows;
    }
    int shownCols = COLS < ScreenColumns ? COLS : ScreenColumns;
    for (int y = 0; y < rows; ++y) {
        int r = layout.TerminalRow(y);
        if (r < 0 || r >= LINES) continue;
        const uint8_t* cell = view.cells + y * ScreenColumns * 2;
        uint8_t* shadow = term.shadow.data() + y * ScreenColumns * 2;
        for (int x = 0; x < shownCols; ++x) {
            if (!term.full && shadow[x * 2] == cell[x * 2] && shadow[x * 2 + 1] == cell[x * 2 + 1])
                continue;
            DrawCell(r, x, cell[x * 2], cell[x * 2 + 1]);
        }
    }
    // Cells beyond the terminal's edge may count as drawn: a resize redraws all.
    std::memcpy(term.shadow.data(), view.cells, bytes);
    // Drawn again each time, since a changed cell underneath has just overwritten them.
    DrawCutMarks(layout);
    DrawNotice(view, layout);
    // The erase of a full redraw wiped the indicators too, so full must stay set until here.
    if (term.full || term.border != view.border || term.lights != view.lockFlags) {
        term.border = view.border;
        term.lights = view.lockFlags;
        DrawIndicators();
    }
    term.full = false;

    int cy = layout.TerminalRow(view.cursorY), cx = view.cursorX;
    bool hidden = !view.videoOn || (view.cursorStart & 0x20) || cy < 0 || cy >= LINES || cx >= COLS;
    // The shape 6 to 7 differs by 1 and gives the normal cursor; a block from 0 to 7 gives the
    // very visible one.
    int mode = hidden ? 0 : (view.cursorEnd - view.cursorStart >= 4 ? 2 : 1);
    if (mode != term.shownMode) {
        curs_set(mode);
        term.shownMode = mode;
    }
    term.cursorShape = view.cursorStart | (view.cursorEnd << 8);
    term.cursorX = view.cursorX;
    term.cursorY = view.cursorY;
    if (!hidden) wmove(stdscr, cy, cx);
    // Bells are compared as a count, so several between two pictures make one beep.
    if (view.bells != term.bells) {
        term.bells = view.bells;
        beep();
    }
    wnoutrefresh(stdscr);
    doupdate();
}

}  // namespace

bool OpenTerminal(int fd) {
    // The null type leaves the choice to TERM, and the zero sides leave the size for the library
    // to find.
    return OpenTerminalOn(fd, fd, nullptr, 0, 0);
}

// Both descriptors are duplicated, so closing the streams leaves the caller's own open. When a
// terminal is already open this returns true without looking at its arguments.
bool OpenTerminalOn(int keysFd, int screenFd, const char* type, int rows, int cols) {
    if (term.active) return true;
    int fd = screenFd;
    // Must come before newterm changes the modes. On a descriptor that is no terminal it fails,
    // and no modes are put back later.
    haveSavedModes = tcgetattr(fd, &savedModes) == 0;
    UseUtf8Locale();
    int outFd = dup(screenFd), inFd = dup(keysFd);
    term.out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
    term.in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
    if (term.out != nullptr && term.in != nullptr) {
        // A terminal that is not ours has no size to ask for: the library
        // takes it from LINES and COLUMNS, and sets its scroll region by it.
        const char* names[2] = {"LINES", "COLUMNS"};
        std::string size[2] = {std::to_string(rows), std::to_string(cols)};
        std::string kept[2];
        bool had[2] = {false, false};
        for (int i = 0; i < 2 && rows > 0 && cols > 0; ++i) {
            const char* value = std::getenv(names[i]);
            had[i] = value != nullptr;
            // A copy, as the setenv below may spoil the pointer from getenv.
            if (had[i]) kept[i] = value;
            setenv(names[i], size[i].c_str(), 1);
        }
        term.screen = newterm(type, term.out, term.in);
        for (int i = 0; i < 2 && rows > 0 && cols > 0; ++i) {
            if (had[i])
                setenv(names[i], kept[i].c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    if (term.screen == nullptr) {
        // A stream owns its duplicate and closes it; where fdopen failed, the bare descriptor has
        // to be closed instead.
        if (term.out != nullptr)
            fclose(term.out);
        else if (outFd >= 0)
            close(outFd);
        if (term.in != nullptr)
            fclose(term.in);
        else if (inFd >= 0)
            close(inFd);
        term = Terminal{};
        return false;
    }
    set_term(term.screen);
    // Ctrl-C and Ctrl-Z now arrive as keys and raise no signal.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    // Reads return ERR at once when no key waits, which ends the loop in TerminalNextKey.
    nodelay(stdscr, TRUE);
    // Milliseconds to wait after an Esc byte for the rest of a key sequence.
    set_escdelay(25);
    SetUpColours();
    resetLength = 0;
    // Attributes off, cursor on, keypad mode off; rmcup comes last, so that the kept text then
    // lands on the normal screen.
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"})
        AppendCap(cap);
    term.owner = fd;
    term.fd = fileno(term.in);
    emergencyFd = fileno(term.out);
    term.active = true;
    term.full = true;
    WatchFd(term.fd);
    return true;
}

void ResizeTerminal(int rows, int cols) {
    if (!term.active || rows <= 0 || cols <= 0 || rows > LargestTerminalSide ||
        cols > LargestTerminalSide)
        return;
    resizeterm(rows, cols);
    term.full = true;
}

bool TerminalActive() {
    return term.active;
}

bool TerminalOn(int fd) {
    // Compares the files behind the descriptors, so another descriptor of the same terminal
    // matches too.
    return term.active && SameFile(fd, term.owner);
}

int TerminalRows() {
    return term.active ? LINES : 0;
}

void TerminalShow(const ScreenView& view, bool now) {
    if (!term.active || view.cells == nullptr) return;
    uint64_t t = NowMs();
    // A picture that comes too early is dropped, not queued: the caller must offer it again or
    // pass now.
    if (!now && t - term.lastShow < FrameMs) return;
    term.lastShow = t;
    Draw(view);
}

int TerminalNextKey(char bytes[2]) {
    if (!term.active) return 0;
    if (term.keys.empty()) {
        std::vector<TermKey> found;
        wint_t wc;
        int r;
        // A bounded share at a time: the library reads a key a call, and a
        // paste of thousands would hold the caller's keys back meanwhile.
        while ((found.size() < MostKeysPerPoll || EndsInsideSequence(found)) &&
               (r = wget_wch(stdscr, &wc)) != ERR) {
            if (r == KEY_CODE_YES && wc == KEY_RESIZE) {
                term.full = true;
                continue;
            }
            found.push_back({r == KEY_CODE_YES, int(wc)});
        }
        if (!found.empty()) term.keys = DecodeTerminalKeys(found);
    }
    if (term.keys.empty()) return 0;
    size_t n = term.keys[0] == 0 && term.keys.size() >= 2 ? 2 : 1;
    std::memcpy(bytes, term.keys.data(), n);
    term.keys.erase(0, n);
    return int(n);
}

void CloseTerminal() {
    if (!term.active) return;
    UnwatchFd(term.fd);
    emergencyFd = -1;
    curs_set(1);
    endwin();
    // KeepLastScreen writes straight to the descriptor, past the stream's buffer. Without this
    // flush its text could go out before the codes that leave the alternate screen.
    fflush(term.out);
    if (haveSavedModes) tcsetattr(term.owner, TCSANOW, &savedModes);
    KeepLastScreen(fileno(term.out));
    // The screen still refers to both streams, so it goes before they are closed; the shadow in
    // term had to last until KeepLastScreen was done.
    delscreen(term.screen);
    fclose(term.out);
    fclose(term.in);
    term = Terminal{};
}

void TerminalEmergencyRestore() {
    int fd = emergencyFd;
    if (fd < 0) return;
    // Cleared first, so that a fault in here does not run the restore a second time.
    emergencyFd = -1;
    if (resetLength > 0) WriteAll(fd, resetCodes, resetLength);
    if (haveSavedModes) tcsetattr(fd, TCSANOW, &savedModes);
    KeepLastScreen(fd);
}

}  // namespace host
