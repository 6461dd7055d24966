/*
 * Switches a tty to raw mode and back, and maps modem status, DTR, RTS and line format onto ioctls
 * and termios. TakeTty comes first: it saves the settings it finds and sets two flags that gate
 * the rest, modemLine_ for the line format and modemLines_ for the signal calls. GiveBackTty
 * restores the settings and clears both flags, after which those calls do nothing.
 */
#include "pc/host/line/tty.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>

namespace host {
namespace {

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
        // The larger minus the smaller, as the values are unsigned. The nearest rate wins: 14400
        // is 4800 away from both 9600 and 19200, and the strict comparison below keeps the earlier
        // entry, 9600.
        uint32_t d = s.bps > bps ? s.bps - bps : bps - s.bps;
        if (d < bestDistance) {
            bestDistance = d;
            best = s.code;
        }
    }
    return best;
}

}  // namespace

void TtyTransport::TakeTty(int fd, bool modemLine) {
    termios t;
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) return;
    // Only the first call saves, so that a second cannot replace the found settings with raw ones.
    if (ttyFd_ < 0) {
        saved_ = t;
        ttyFd_ = fd;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (modemLine) t.c_cflag &= ~(HUPCL | CRTSCTS);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    modemLine_ = modemLine;
    int bits = 0;
    // A tty whose driver refuses this query still takes the line format, but SetDtr and SetRts
    // return false.
    modemLines_ = modemLine && ioctl(fd, TIOCMGET, &bits) == 0;
}

void TtyTransport::GiveBackTty() {
    if (ttyFd_ >= 0) tcsetattr(ttyFd_, TCSANOW, &saved_);
    ttyFd_ = -1;
    modemLine_ = modemLines_ = false;
}

bool TtyTransport::ReadModemLines(ModemStatus& s) {
    int bits = 0;
    if (!modemLines_ || ioctl(ttyFd_, TIOCMGET, &bits) != 0) return false;
    s.cts = bits & TIOCM_CTS;
    s.dsr = bits & TIOCM_DSR;
    s.ring = bits & TIOCM_RI;
    s.carrier = bits & TIOCM_CD;
    return true;
}

void TtyTransport::SetModemLine(int bit, bool on) {
    ioctl(ttyFd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

bool TtyTransport::SetDtr(bool on) {
    if (!modemLines_) return false;
    SetModemLine(TIOCM_DTR, on);
    return true;
}

bool TtyTransport::SetRts(bool on) {
    if (!modemLines_) return false;
    SetModemLine(TIOCM_RTS, on);
    return true;
}

void TtyTransport::Apply(const LineFormat& format) {
    termios t;
    if (!modemLine_ || tcgetattr(ttyFd_, &t) != 0) return;
    if (format.bitsPerSecond != 0) {
        speed_t s = SpeedFor(format.bitsPerSecond);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    // Cleared first, so that nothing of the previous format survives the ORs below. A parity other
    // than O, E, M or S leaves parity off.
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
    // Waits for queued output to leave, so that bytes already written go out in the old format.
    tcsetattr(ttyFd_, TCSADRAIN, &t);
}

}  // namespace host
