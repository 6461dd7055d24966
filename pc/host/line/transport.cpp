#include "pc/host/line/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace host {
namespace {

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

speed_t SpeedFor(uint32_t bps) {
    static const struct {
        uint32_t bps;
        speed_t code;
    } speeds[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    speed_t best = B9600;
    uint32_t bestDistance = UINT32_MAX;
    for (auto& s : speeds) {
        uint32_t d = s.bps > bps ? s.bps - bps : bps - s.bps;
        if (d < bestDistance) {
            bestDistance = d;
            best = s.code;
        }
    }
    return best;
}

}  // namespace

// Raw bytes both ways; CLOCAL so that the kernel leaves carrier to us, and
// no HUPCL, so that closing never drops the call.
void Transport::MakeRaw(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return;
    if (!restoreTermios_) {
        savedTermios_ = t;
        termiosFd_ = fd;
        restoreTermios_ = true;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (kind_ != Kind::Stdio) t.c_cflag &= ~(HUPCL | CRTSCTS);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

void Transport::Start(int readFd, int writeFd, bool owned) {
    readFd_ = readFd;
    writeFd_ = writeFd;
    owned_ = owned;
    readIsSocket_ = IsSocket(readFd);
    writeIsSocket_ = IsSocket(writeFd);
    // Sockets are used with MSG_DONTWAIT; other descriptors get O_NONBLOCK,
    // and an inherited one gets its flags back when the line closes.
    if (!readIsSocket_) {
        int fl = fcntl(readFd, F_GETFL);
        if (!owned_) savedReadFlags_ = fl;
        if (fl >= 0) fcntl(readFd, F_SETFL, fl | O_NONBLOCK);
    }
    if (!writeIsSocket_ && writeFd != readFd) {
        int fl = fcntl(writeFd, F_GETFL);
        if (!owned_) savedWriteFlags_ = fl;
        if (fl >= 0) fcntl(writeFd, F_SETFL, fl | O_NONBLOCK);
    }
    if (isatty(readFd)) {
        MakeRaw(readFd);
        int bits = 0;
        modemControl_ = kind_ != Kind::Stdio && ioctl(readFd, TIOCMGET, &bits) == 0;
    }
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

bool Transport::ReadModemLines(ModemStatus& s) {
    int bits = 0;
    if (!modemControl_ || ioctl(readFd_, TIOCMGET, &bits) != 0) return false;
    s.cts = bits & TIOCM_CTS;
    s.dsr = bits & TIOCM_DSR;
    s.ring = bits & TIOCM_RI;
    s.carrier = bits & TIOCM_CD;
    return true;
}

void Transport::SetModemLine(int bit, bool on) {
    if (modemControl_) ioctl(readFd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void Transport::Apply(const LineFormat& format) {
    if (!Active() || kind_ == Kind::Stdio || !isatty(readFd_)) return;
    termios t;
    if (tcgetattr(readFd_, &t) != 0) return;
    if (format.bitsPerSecond != 0) {
        speed_t s = SpeedFor(format.bitsPerSecond);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
    switch (format.dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    switch (format.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'M':
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (format.stopBits == 2) t.c_cflag |= CSTOPB;
    tcsetattr(readFd_, TCSADRAIN, &t);
}

void Transport::ShutDown() {
    if (readIsSocket_) shutdown(readFd_, SHUT_RDWR);
    if (writeIsSocket_ && !OneFd()) shutdown(writeFd_, SHUT_RDWR);
}

void Transport::Drop() {
    if (kind_ != Kind::Tcp || readFd_ < 0) return;
    close(readFd_);
    readFd_ = writeFd_ = -1;
}

void Transport::Restore() {
    int readFd = readFd_, writeFd = writeFd_;
    bool active = readFd >= 0;
    if (restoreTermios_) tcsetattr(termiosFd_, TCSANOW, &savedTermios_);
    restoreTermios_ = false;
    if (active && savedReadFlags_ >= 0) fcntl(readFd, F_SETFL, savedReadFlags_);
    if (active && savedWriteFlags_ >= 0) fcntl(writeFd, F_SETFL, savedWriteFlags_);
    if (owned_ && readFd >= 0) close(readFd);
    if (owned_ && writeFd >= 0 && writeFd != readFd) close(writeFd);
    readFd_ = writeFd_ = -1;
}

}  // namespace host
