// The rows of the door's screen on a terminal of any height.
#include "pc/host/console/terminal_layout.h"

#include <algorithm>

namespace host {
namespace {

// Fewer window rows than this beside the pinned ones, and nothing is pinned.
constexpr int LeastWindowRows = 3;

}  // namespace

int TerminalLayout::TerminalRow(int doorRow) const {
    if (doorRow >= 0 && doorRow < pinned) return doorRow;
    if (doorRow >= top && doorRow < top + shown) return pinned + doorRow - top;
    return -1;
}

TerminalLayout LayOutRows(int doorRows, int windowTop, int terminalRows, int cursorY,
                          int previousTop) {
    TerminalLayout layout;
    if (terminalRows >= doorRows || terminalRows < 1) {
        layout.shown = doorRows;
        return layout;
    }
    if (windowTop > 0 && windowTop < doorRows && terminalRows - windowTop >= LeastWindowRows)
        layout.pinned = windowTop;
    layout.shown = terminalRows - layout.pinned;
    int lowest = layout.pinned, highest = doorRows - layout.shown;
    int top = std::clamp(previousTop, lowest, highest);
    if (cursorY >= layout.pinned && cursorY < doorRows) {
        if (cursorY < top) top = cursorY;
        if (cursorY >= top + layout.shown) top = cursorY - layout.shown + 1;
    }
    layout.top = top;
    layout.cutAbove = top > lowest;
    layout.cutBelow = top < highest;
    return layout;
}

}  // namespace host
