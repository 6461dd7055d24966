// Which of the door's rows a terminal shows, and where. A terminal with
// fewer rows than the door's screen keeps the rows above the text window
// (the status line) at its top and shows the window's rows around the
// cursor below them; one as tall or taller shows every row in place.
#pragma once

namespace host {

struct TerminalLayout {
    int pinned = 0;  // door rows 0 to pinned-1 stand at the same terminal rows
    int top = 0;     // the first door row of the part that follows the cursor
    int shown = 0;   // door rows in that part, from terminal row pinned on
    bool cutAbove = false, cutBelow = false;  // window rows out of sight

    // The terminal row of a door row, or -1 when it is out of sight.
    int TerminalRow(int doorRow) const;
    bool operator==(const TerminalLayout&) const = default;
};

// previousTop is the last layout's top, so that the picture moves only when
// the cursor leaves it, as a terminal scrolls.
TerminalLayout LayOutRows(int doorRows, int windowTop, int terminalRows, int cursorY,
                          int previousTop);

}  // namespace host
