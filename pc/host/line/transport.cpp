// What every transport does with its descriptors: reads, writes and the
// hang-up check, the same for a socket, a tty or a pipe.
#include "pc/host/line/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace host {
namespace {

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Appended piece by piece: GCC 12 at -O3 takes the operator+ chain's copies
// for overlapping ones (-Wrestrict) where they are not.
std::string Joined(const char* before, const char* address, const char* after,
                   const std::string& port) {
    std::string text = before;
    text += address;
    text += after;
    text += ':';
    text += port;
    return text;
}

// ADDRESS:PORT of a network socket's other end, [ADDRESS]:PORT for IPv6.
std::string PeerOf(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return Joined("", text, "", std::to_string(ntohs(in->sin_port)));
    }
    if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        return Joined("[", text, "]", std::to_string(ntohs(in->sin6_port)));
    }
    return {};
}

// A listener that hands the door a pipe or socket pair of its own (socat's
// EXEC) names the caller's address in the environment.
std::string PeerFromListener() {
    const char* address = std::getenv("SOCAT_PEERADDR");
    const char* port = std::getenv("SOCAT_PEERPORT");
    if (address == nullptr || *address == 0) return {};
    bool v6 = std::strchr(address, ':') != nullptr;
    std::string peer = v6 ? "[" : "";
    peer += address;
    if (v6) peer += ']';
    if (port != nullptr && *port != 0) {
        peer += ':';
        peer += port;
    }
    return peer;
}

}  // namespace

void Transport::Attach(int readFd, int writeFd) {
    readFd_ = readFd;
    writeFd_ = writeFd;
    readIsSocket_ = IsSocket(readFd);
    writeIsSocket_ = writeFd == readFd ? readIsSocket_ : IsSocket(writeFd);
    if (readIsSocket_) tally_.peer = PeerOf(readFd);
    if (tally_.peer.empty()) tally_.peer = PeerFromListener();
}

ssize_t Transport::Read(uint8_t* buffer, size_t max) {
    return readIsSocket_ ? recv(readFd_, buffer, max, MSG_DONTWAIT) : read(readFd_, buffer, max);
}

ssize_t Transport::Write(const uint8_t* data, size_t n) {
    return writeIsSocket_ ? send(writeFd_, data, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(writeFd_, data, n);
}

bool Transport::HungUp(bool& readableEnd) {
    readableEnd = false;
    pollfd p[2] = {{readFd_, POLLIN | POLLRDHUP, 0}, {writeFd_, 0, 0}};
    if (poll(p, OneFd() ? 1 : 2, 0) <= 0) return false;
    bool hangUp = (p[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) ||
                  (!OneFd() && (p[1].revents & (POLLHUP | POLLERR)));
    if (!hangUp) return false;
    int waiting = 0;
    if (ioctl(readFd_, FIONREAD, &waiting) == 0 && waiting > 0) return false;
    // An end of file that poll reports as readable: the reader finds it.
    readableEnd = (p[0].revents & POLLIN) && !(p[0].revents & POLLHUP);
    return true;
}

void Transport::ShutDown() {
    if (readIsSocket_) shutdown(readFd_, SHUT_RDWR);
    if (writeIsSocket_ && !OneFd()) shutdown(writeFd_, SHUT_RDWR);
}

}  // namespace host
