// Listening and accepting for `tcp:` host lines.
#include "pc/host/line/tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

// Turns a host and port into a listening socket, tells whether a connection is queued on it, and
// takes that connection as a new descriptor. The listening descriptor is all the three functions
// share, and none of them closes it once it has been returned.
int ListenTcp(std::string_view host, std::string_view port, std::string& error) {
    std::string h(host);
    // getaddrinfo wants a bare address, so "[::1]" becomes "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "*") h.clear();
    std::string p(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // A null host together with AI_PASSIVE yields the wildcard address.
    int rc = getaddrinfo(h.empty() ? nullptr : h.c_str(), p.c_str(), &hints, &found);
    if (rc != 0) {
        error = gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The first address that both binds and listens wins; the rest are not tried.
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 4) == 0) break;
        // Read errno before close, which may overwrite it.
        error = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0 && error.empty()) error = "no address to listen on";
    return fd;
}

bool ConnectionWaiting(int listenFd) {
    pollfd p{listenFd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int AcceptTcp(int listenFd) {
    for (;;) {
        // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so both flags
        // are asked for again.
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // The door writes a keystroke's echo at once; no coalescing delay.
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        // A connection that went away before it was taken: look for the next.
        if (errno != EINTR && errno != ECONNABORTED) return -1;
    }
}

}  // namespace host
