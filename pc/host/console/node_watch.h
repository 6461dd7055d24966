// The sysop's live list of a tree's nodes on a terminal: the rows come from
// the caller of the watch, which knows the tree; this side draws them and
// takes the keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

struct WatchRow {
    std::string text;     // the row as drawn, cut to the terminal's width
    std::string detail;   // the whole of it, at the foot while it is under the cursor
    std::string console;  // the node's console socket; empty: none to attach
    int pid = 0;          // the node's door; 0: no door to hang up
    int node = 0;
};

struct WatchList {
    std::string header;  // the column names, above the rows
    std::vector<WatchRow> rows;
};

// Shows the list, read afresh every second, until the sysop presses q.
// Enter attaches to the node under the cursor (RunAttachClient; detaching
// comes back to the list), h asks and then hangs it up (SIGHUP to its
// door, checked afresh first by stillThere). Gives the exit code.
int RunNodeWatch(const std::function<WatchList()>& read,
                 const std::function<bool(int node, int pid)>& stillThere);

}  // namespace host
