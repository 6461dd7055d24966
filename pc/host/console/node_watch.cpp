// The node list with ncurses: a cursor row, a row a node, redrawn every
// second and at every key; the attach client takes the terminal over while
// the sysop is attached.
#include "pc/host/console/node_watch.h"

#include <curses.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "pc/host/console/attach.h"

namespace host {
namespace {

constexpr int TitleRows = 2;  // the title and the column names

void Draw(const WatchList& list, int cursor, int top, const std::string& notice) {
    erase();
    int rows = LINES, cols = COLS;
    std::string title = "Filtrace nodes   Enter attach   h hang up   q quit";
    mvaddnstr(0, 0, title.c_str(), cols);
    attron(A_BOLD);
    mvaddnstr(1, 0, list.header.c_str(), cols);
    attroff(A_BOLD);
    for (int i = top; i < int(list.rows.size()) && TitleRows + i - top < rows - 1; ++i) {
        if (i == cursor) attron(A_REVERSE);
        std::string text = list.rows[size_t(i)].text;
        if (i == cursor && int(text.size()) < cols) text.resize(size_t(cols), ' ');
        mvaddnstr(TitleRows + i - top, 0, text.c_str(), cols);
        if (i == cursor) attroff(A_REVERSE);
    }
    if (list.rows.empty()) mvaddnstr(TitleRows, 0, "no node has a CONFIG file", cols);
    // A narrow terminal cuts the rows: the foot has the one under the cursor.
    const std::string& foot =
        !notice.empty() || list.rows.empty()
            ? notice
            : list.rows[size_t(std::min(cursor, int(list.rows.size()) - 1))].detail;
    mvaddnstr(rows - 1, 0, foot.c_str(), cols);
    refresh();
}

// The terminal's size as the kernel has it now: the attach client takes
// SIGWINCH for itself while it runs.
void FollowSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS))
        resizeterm(size.ws_row, size.ws_col);
}

}  // namespace

int RunNodeWatch(const std::function<WatchList()>& read,
                 const std::function<bool(int node, int pid)>& stillThere) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("filtrace: nodes --watch needs a terminal\n", stderr);
        return 1;
    }
    if (initscr() == nullptr) return 1;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    timeout(1000);
    int cursor = 0, top = 0;
    std::string notice;
    for (;;) {
        FollowSize();
        WatchList list = read();
        int count = int(list.rows.size());
        cursor = std::clamp(cursor, 0, std::max(count - 1, 0));
        int shown = std::max(LINES - TitleRows - 1, 1);
        if (cursor < top) top = cursor;
        if (cursor >= top + shown) top = cursor - shown + 1;
        Draw(list, cursor, top, notice);
        int key = getch();
        if (key == ERR || key == KEY_RESIZE) continue;
        notice.clear();
        if (key == 'q' || key == 'Q') break;
        if (key == KEY_UP || key == 'k') --cursor;
        if (key == KEY_DOWN || key == 'j') ++cursor;
        if (key == KEY_PPAGE) cursor -= shown;
        if (key == KEY_NPAGE) cursor += shown;
        if (key == KEY_HOME) cursor = 0;
        if (key == KEY_END) cursor = count - 1;
        if (count == 0) continue;
        const WatchRow& row = list.rows[size_t(std::clamp(cursor, 0, count - 1))];
        if (key == '\n' || key == '\r' || key == KEY_ENTER) {
            if (row.console.empty()) {
                notice = "node " + std::to_string(row.node) + " has no console to attach to";
                continue;
            }
            // The attach client draws the door's screen itself; curses
            // comes back with a full redraw after it.
            def_prog_mode();
            endwin();
            TERMINAL* term = cur_term;
            RunAttachClient(row.console);
            set_curterm(term);
            reset_prog_mode();
            clearok(curscr, TRUE);
            continue;
        }
        if (key == 'h' || key == 'H') {
            if (row.pid <= 0) {
                notice = "node " + std::to_string(row.node) + " is free";
                continue;
            }
            notice = "hang up node " + std::to_string(row.node) + "? y/n";
            Draw(list, cursor, top, notice);
            timeout(-1);
            int answer = getch();
            timeout(1000);
            if (answer != 'y' && answer != 'Y') {
                notice.clear();
            } else if (!stillThere(row.node, row.pid)) {
                notice = "node " + std::to_string(row.node) + ": that call has ended already";
            } else {
                kill(row.pid, SIGHUP);
                notice = "node " + std::to_string(row.node) + " hung up";
            }
        }
    }
    endwin();
    return 0;
}

}  // namespace host
