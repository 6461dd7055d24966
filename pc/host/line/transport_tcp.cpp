#include "pc/host/line/transport_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/host/console/console.h"
#include "pc/host/line/busy_line.h"

namespace host {
namespace {

// What a tcp: line keeps of the door's output until its caller comes.
constexpr size_t EarlyLimit = 64 * 1024;

int ListenTcp(std::string_view host, std::string_view port, std::string& error) {
    std::string h(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "*") h.clear();
    std::string p(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;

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
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 4) == 0) break;
        error = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0 && error.empty()) error = "no address to listen on";
    return fd;
}

// A connection that waits, or -1 when none does.
int AcceptTcp(int listenFd) {
    for (;;) {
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

}  // namespace

int TcpTransport::ListenFd(std::string_view hostName, std::string_view port, std::string& error) {
    return ListenTcp(hostName, port, error);
}

int TcpTransport::AcceptWaiting(int listenFd) {
    return AcceptTcp(listenFd);
}

std::unique_ptr<TcpTransport> TcpTransport::Listen(std::string_view hostName, std::string_view port,
                                                   std::string& error) {
    int fd = ListenTcp(hostName, port, error);
    if (fd < 0) return nullptr;
    std::string where = std::string(hostName) + ":" + std::string(port);
    return std::unique_ptr<TcpTransport>(new TcpTransport(fd, std::move(where)));
}

// The door goes on meanwhile: the sysop's keys and the status line stay live.
void TcpTransport::Answer(const uint8_t* data, size_t n) {
    if (!answering_) {
        answering_ = true;
        SetConsoleNotice("Waiting for a call on " + where_);
    }
    // Beyond the limit the door's words are lost, as to a modem off hook.
    early_.append(reinterpret_cast<const char*>(data),
                  std::min(n, EarlyLimit - std::min(EarlyLimit, early_.size())));
}

// Once answered, a connection is the call. Before, and during the call, a
// waiting connection is a ring: it ends one wait, and is then looked at only
// when the door asks for the modem status.
void TcpTransport::WatchForCall(std::vector<pollfd>& fds) {
    if (listenFd_ >= 0 && (answering_ || !ringSeen_)) fds.push_back({listenFd_, POLLIN, 0});
}

bool TcpTransport::CallCame(const pollfd* fds, size_t n) {
    if (n == 0 || !(fds[0].revents & POLLIN)) return false;
    ringSeen_ = true;
    return true;
}

bool TcpTransport::TakeCall(std::string& early) {
    if (!answering_ || !AwaitingCall()) return false;
    int fd = AcceptTcp(listenFd_);
    if (fd < 0) return false;
    answering_ = false;
    tookCall_ = true;
    ringSeen_ = false;  // that connection was the call
    SetConsoleNotice({});
    Attach(fd, fd);
    early.swap(early_);
    early_.clear();
    return true;
}

bool TcpTransport::Ringing() {
    if (listenFd_ < 0) return false;
    pollfd p{listenFd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool TcpTransport::StopAwaiting() {
    if (!answering_) return false;
    answering_ = false;
    early_.clear();
    SetConsoleNotice({});
    close(listenFd_);
    listenFd_ = -1;
    return true;
}

void TcpTransport::EndCall() {
    if (!Connected()) return;
    close(ReadFd());
    Detach();
}

// A caller still waiting is refused with the busy text: the line had its
// call. What they sent is read first, so the close does not reset the
// connection before they read it; nothing here waits.
void TcpTransport::Close() {
    if (answering_) SetConsoleNotice({});
    answering_ = false;
    EndCall();
    if (listenFd_ < 0) return;
    std::string problem;
    std::string busy;
    for (int fd; (fd = AcceptTcp(listenFd_)) >= 0;) {
        if (busy.empty()) busy = BusyText(problem);
        send(fd, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        char drop[512];
        while (recv(fd, drop, sizeof drop, MSG_DONTWAIT) > 0) {
        }
        close(fd);
    }
    close(listenFd_);
    listenFd_ = -1;
}

}  // namespace host
