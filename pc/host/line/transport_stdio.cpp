/*
 * Puts a line on descriptors 0 and 1 once both are open, and reports the caller's terminal from
 * the window size and environment.
 */
#include "pc/host/line/transport_stdio.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

std::unique_ptr<StdioTransport> StdioTransport::Adopt(std::string& error) {
    if (!CheckOpen(0, error) || !CheckOpen(1, error)) return nullptr;
    return std::unique_ptr<StdioTransport>(new StdioTransport());
}

// Read afresh at each ask: the client's window may have changed since.
bool StdioTransport::CallerTerminalOf(int& columns, int& rows, std::string& type) const {
    winsize size{};
    // After Close, or on a pipe or socket, the outputs stay untouched.
    if (!Connected() || !isatty(ReadFd()) || ioctl(ReadFd(), TIOCGWINSZ, &size) != 0) return false;
    // Can be 0 by 0 where no size was ever set, still with true.
    columns = size.ws_col;
    rows = size.ws_row;
    const char* term = std::getenv("TERM");
    type = term != nullptr ? term : "";
    return true;
}

}  // namespace host
