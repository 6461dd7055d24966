// The end-to-end harness: one serial line between the door and a test caller.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_support_internal.h"

// Sets up one serial line in the form that end_ selects: a socket pair, the door's standard
// streams, a TCP port or a pair of ptys. Prepare runs before the door starts, because it adds the
// environment entry and descriptors that the door is started with. Connect follows the start and
// matters for TCP, where the door has to be listening first. Failures return false and leave their
// reason in error_.
extern char** environ;

namespace e2e {

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- SerialLine -------------------------------------------------------------------

SerialLine::~SerialLine() {
    CloseFd(heldDoorEnd_);
    CloseFd(pendingCaller_);
}

bool SerialLine::Prepare(DoorOptions& options, int port) {
    std::string variable = "DOS_COM" + std::to_string(port);
    std::string value;
    switch (end_) {
        case HostEnd::SocketPair:
        case HostEnd::Stdio: {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
                error_ = std::string("socketpair: ") + strerror(errno);
                return false;
            }
            caller_.Adopt(sv[0], sv[0]);
            heldDoorEnd_ = sv[1];
            if (end_ == HostEnd::Stdio) {
                options.fds.push_back({0, sv[1]});
                options.fds.push_back({1, sv[1]});
                value = "stdio";
            } else {
                // Numbering from 3 up keeps clear of the standard streams: port 1 becomes
                // descriptor 3 and gives DOS_COM1 the value fd:3.
                int childFd = 2 + port;
                options.fds.push_back({childFd, sv[1]});
                value = "fd:" + std::to_string(childFd);
            }
            break;
        }
        case HostEnd::Tcp:
            tcpPort_ = FreeTcpPort();
            if (tcpPort_ <= 0) {
                error_ = "no free TCP port";
                return false;
            }
            value = "tcp:127.0.0.1:" + std::to_string(tcpPort_);
            break;
        case HostEnd::Pty: {
            if (!pty_.Start()) {
                error_ = "socat did not make its two ptys";
                return false;
            }
            // O_NOCTTY keeps the pty from becoming the harness's controlling terminal, and
            // O_CLOEXEC keeps this descriptor out of programs it starts.
            int caller = open(pty_.CallerSide().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            heldDoorEnd_ = open(pty_.DoorSide().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (caller < 0 || heldDoorEnd_ < 0) {
                error_ = "cannot open the ptys";
                // The local descriptor has no owner yet and is closed here; heldDoorEnd_ is a
                // member, which the destructor closes.
                if (caller >= 0) close(caller);
                return false;
            }
            // Without raw mode the terminal layer would echo the door's output back, hold input
            // until a line ends and translate control characters.
            termios t{};
            if (tcgetattr(caller, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(caller, TCSANOW, &t);
            }
            caller_.Adopt(caller, caller);
            value = pty_.DoorSide();
            break;
        }
    }
    // The suffix goes to the door and also sets up the caller, so both ends agree: fd:3 with the
    // suffix ",telnet" becomes fd:3,telnet, and the caller strips telnet commands.
    options.env.push_back({variable, value + suffix_});
    if (suffix_.find(",telnet") != std::string::npos) caller_.SetTelnet(true);
    if (suffix_.find(",utf8") != std::string::npos) caller_.SetUtf8(true);
    return true;
}

void SerialLine::Hangup() {
    caller_.Hangup();
    if (end_ == HostEnd::Pty) pty_.Stop();
}

// Smaller buffers make the line fill up sooner. Ptys are passed over because setsockopt works on
// sockets alone, and an end that is not open yet is skipped without an error, so a TCP line has to
// be connected first. Linux doubles the size asked for and raises very small ones to a minimum.
bool SerialLine::ShrinkBuffers(int bytes) {
    bool ok = true;
    for (int fd : {caller_.ReadFd(), heldDoorEnd_}) {
        if (fd < 0 || end_ == HostEnd::Pty) continue;
        for (int option : {SO_SNDBUF, SO_RCVBUF})
            ok = setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes) == 0 && ok;
    }
    if (!ok) error_ = std::string("setsockopt: ") + strerror(errno);
    return ok;
}

// The other kinds got their caller's end in Prepare, so for them this succeeds without doing
// anything.
bool SerialLine::Connect(int limitMs) {
    if (end_ != HostEnd::Tcp) return true;
    int fd = ConnectTcp(tcpPort_, limitMs);
    if (fd < 0) {
        error_ = "the door did not listen on port " + std::to_string(tcpPort_);
        return false;
    }
    caller_.Adopt(fd, fd);
    return true;
}

}  // namespace e2e
