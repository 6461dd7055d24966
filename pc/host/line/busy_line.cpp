/*
 * Gives a caller a short notice when no line is free and winds the connection down. BusyText picks
 * the notice, from a file named in the environment or a built-in line, and TellBusy sends it under
 * one deadline that covers both sending and draining. InheritedCallerLine finds a descriptor for
 * it from the DOS_COM settings. The three share no state, and none of them closes the caller's
 * descriptor.
 */
#include "pc/host/line/busy_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

constexpr size_t BusyFileLimit = 4096;
constexpr int EndWaitMs = 1000;
constexpr const char* BuiltInBusy = "All lines are busy. Please call again later.\r\n";

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for the event on fd until the deadline; false when it did not come.
bool Await(int fd, short event, int64_t deadline) {
    // The time left is worked out anew on each turn, so a poll cut short by a signal goes on with
    // what remains instead of a full wait.
    for (;;) {
        int left = int(deadline - NowMs());
        if (left <= 0) return false;
        pollfd p{fd, event, 0};
        int r = poll(&p, 1, left);
        // Hangup and error count as ready too; the send or recv that follows reports them.
        if (r > 0) return true;
        if (r == 0) return false;
    }
}

}  // namespace

std::string BusyText(std::string& problem) {
    problem.clear();
    const char* path = std::getenv("FILTRACE_BUSY_TEXT");
    if (path == nullptr || *path == 0) return BuiltInBusy;
    // O_NONBLOCK keeps open from hanging on a FIFO that has no writer; the fstat check then turns
    // away anything but a regular file.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = std::string("FILTRACE_BUSY_TEXT=") + path + ": " +
                  (fd < 0 ? std::strerror(errno) : "not a plain file");
        if (fd >= 0) close(fd);
        return BuiltInBusy;
    }
    char buffer[BusyFileLimit];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) {
        problem = std::string("FILTRACE_BUSY_TEXT=") + path + ": empty or unreadable";
        return BuiltInBusy;
    }
    std::string text;
    for (ssize_t i = 0; i < n; ++i) {
        // A CR goes in only where none stands before the LF: "a\nb\r\n" becomes "a\r\nb\r\n".
        if (buffer[i] == '\n' && (i == 0 || buffer[i - 1] != '\r')) text += '\r';
        text += buffer[i];
    }
    return text;
}

void TellBusy(int fd, const std::string& text) {
    int64_t deadline = NowMs() + EndWaitMs;
    struct stat st {};
    // The send flags and the shutdown below work on sockets only, so the kind of descriptor is
    // settled first.
    bool socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n =
            socket ? send(fd, text.data() + done, text.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                   : write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!Await(fd, POLLOUT, deadline)) return;
        } else {
            return;
        }
    }
    if (!socket || shutdown(fd, SHUT_WR) != 0) return;
    // Until the caller's side closes too, or the second is over.
    char drop[512];
    while (Await(fd, POLLIN, deadline)) {
        ssize_t n = recv(fd, drop, sizeof drop, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
    }
}

int InheritedCallerLine() {
    for (int port = 1; port <= 8; ++port) {
        const char* value = std::getenv(("DOS_COM" + std::to_string(port)).c_str());
        if (value == nullptr || *value == 0) continue;
        // The lowest port that fits wins. Options are cut off first, so "fd:5,telnet" gives 5,
        // provided that descriptor is open.
        std::string end(value);
        end = end.substr(0, end.find(','));
        // A terminal there is the caller's own (an ssh caller's pty).
        if (end == "stdio") return STDOUT_FILENO;
        if (end.rfind("fd:", 0) == 0) {
            char* stop = nullptr;
            long fd = std::strtol(end.c_str() + 3, &stop, 10);
            if (stop != end.c_str() + 3 && *stop == 0 && fd >= 0 && fd < 65536 &&
                fcntl(int(fd), F_GETFD) != -1)
                return int(fd);
        }
    }
    return -1;
}

}  // namespace host
