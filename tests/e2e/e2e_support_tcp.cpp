// The end-to-end harness: the names of the host ends and TCP ports.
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

// Names the kinds of host end and waits for a TCP listener in two ways: ConnectTcp by connecting,
// WaitListening by reading the kernel's socket table. Both try at least once, even with a limit of
// 0, and then about every 10 ms until the limit passes.
extern char** environ;

namespace e2e {

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- host ends -------------------------------------------------------------------

const char* HostEndName(HostEnd end) {
    switch (end) {
        case HostEnd::SocketPair:
            return "SocketPair";
        case HostEnd::Tcp:
            return "Tcp";
        case HostEnd::Stdio:
            return "Stdio";
        case HostEnd::Pty:
            return "Pty";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

int ConnectTcp(int port, int limitMs) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        // Each attempt takes a new socket, because the state of one whose connect failed is
        // unspecified. The one that connects belongs to the caller.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        close(fd);
        SleepMs(10);
    } while (NowUs() < deadline);
    return -1;
}

bool WaitListening(int port, int limitMs) {
    // /proc/net/tcp lists "local_address rem_address st" in hex: 0100007F:PORT, state 0A.
    char wanted[32];
    // Port 8080 gives ":1F90 00000000:0000 0A", in upper case and padded to four digits as the
    // kernel prints it. The address before the colon is not compared.
    std::snprintf(wanted, sizeof wanted, ":%04X 00000000:0000 0A", port);
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        // Opened anew each round to get a fresh view of the table.
        std::ifstream table("/proc/net/tcp");
        std::string row;
        while (std::getline(table, row))
            if (row.find(wanted) != std::string::npos) return true;
        SleepMs(10);
    } while (NowUs() < deadline);
    return false;
}

}  // namespace e2e
