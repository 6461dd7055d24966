// TCP for the `tcp:HOST:PORT` host line: a listening socket whose first
// connection is the call.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Listens on host:port (host empty or "*" for every address; "[::1]" style
// for IPv6). Returns the descriptor (non-blocking, close-on-exec) or -1 with
// the reason in error.
int ListenTcp(std::string_view host, std::string_view port, std::string& error);
// True when a connection waits to be taken (does not block).
bool ConnectionWaiting(int listenFd);
// Takes a connection that waits; its descriptor, or -1 when none waits.
int AcceptTcp(int listenFd);

}  // namespace host
