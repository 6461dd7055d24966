// What every transport does with its descriptors: reads, writes and the
// hang-up check, the same for a socket, a tty or a pipe.
#include "pc/host/line/transport.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

void Transport::Attach(int readFd, int writeFd) {
    readFd_ = readFd;
    writeFd_ = writeFd;
    readIsSocket_ = IsSocket(readFd);
    writeIsSocket_ = writeFd == readFd ? readIsSocket_ : IsSocket(writeFd);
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
