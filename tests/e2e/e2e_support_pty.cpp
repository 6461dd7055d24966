// The end-to-end harness: two ptys joined by socat.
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

// Runs socat to join two raw ptys and learns their paths from what it logs on standard error. The
// paths are set only when Start returns true, and they are of use only while socat runs, so Stop
// and the destructor end the line by killing it.
extern char** environ;

namespace e2e {

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- PtyPair ----------------------------------------------------------------------

PtyPair::~PtyPair() {
    socat_.Kill();
    CloseFd(logFd_);
}

bool PtyPair::Start() {
    DoorOptions options;
    options.program = "socat";
    // The doubled -d raises socat's logging to notices, among them the lines that name the ptys.
    options.args = {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"};
    if (!socat_.Start(options)) return false;
    int64_t deadline = NowUs() + int64_t(WaitLimitMs) * 1000;
    std::vector<std::string> names;
    while (names.size() < 2 && NowUs() < deadline && socat_.Running()) {
        // Stderr() returns all the text so far, so each round parses from the top and must forget
        // the names of the last one.
        names.clear();
        std::istringstream lines(socat_.Stderr());
        std::string line;
        while (std::getline(lines, line)) {
            // A line ending in "PTY is /dev/pts/5" yields /dev/pts/5; the 7 skips the marker
            // itself.
            size_t at = line.find("PTY is ");
            if (at != std::string::npos) names.push_back(line.substr(at + 7));
        }
        // The second name is whole only once the transfer loop has begun.
        if (socat_.Stderr().find("starting data transfer loop") == std::string::npos) names.clear();
        if (names.size() < 2) SleepMs(5);
    }
    // Also reached when socat exits early or the limit passes.
    if (names.size() < 2) return false;
    doorSide_ = names[0];
    callerSide_ = names[1];
    return true;
}

}  // namespace e2e
