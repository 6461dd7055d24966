// `filtrace attach PATH`: the sysop's terminal, raw, joined to a door's
// console socket. The door draws; this side only carries bytes, the size
// and the detach key, and gives the terminal back on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/host/console/attach.h"
#include "pc/host/console/attach_protocol.h"

// After the system headers: term.h defines macros with common names.
#include <curses.h>
#include <term.h>

namespace host {
namespace {

constexpr char DetachKey = 0x1D;  // Ctrl-]
constexpr int AnswerMs = 5000;
constexpr int GoodbyeMs = 3000;            // for the door to give the terminal back
constexpr size_t MostOutgoing = 64 << 10;  // keys read ahead of the door
// The door queues these same bytes last on an orderly end, so both definitions must stay
// identical.
constexpr std::string_view EndMark = "\x1b_filtrace:end\x1b\\";

int signalPipe[2] = {-1, -1};

// Only passes the signal's number on, since little more than write() is allowed in a handler;
// Carry acts on it in its loop.
void OnSignal(int sig) {
    char c = char(sig);
    ssize_t n = write(signalPipe[1], &c, 1);
    (void)n;
}

// Monotonic, so setting the system clock does not move a deadline.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Loops because send may take only part of the bytes; with MSG_NOSIGNAL a closed peer gives false
// instead of SIGPIPE. Empty input sends nothing and gives true.
bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

void Tell(const std::string& text) {
    WriteAll(STDERR_FILENO, "filtrace attach: " + text + "\n");
}

// Falls back to 25 by 80 when the size is unknown or zero, and caps each side at 999.
void TerminalSize(int& rows, int& cols) {
    winsize ws{};
    rows = 25;
    cols = 80;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row > 999 ? 999 : ws.ws_row;
        cols = ws.ws_col > 999 ? 999 : ws.ws_col;
    }
}

std::string TerminalType() {
    const char* type = std::getenv("TERM");
    return type != nullptr && attach::TerminalTypeOk(type) ? type : "vt100";
}

int Connect(const std::string& path) {
    sockaddr_un address{};
    // A path of exactly sizeof sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (path.size() >= sizeof address.sun_path) {
        Tell(path + ": the path is too long for a socket");
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Tell(std::string("socket: ") + std::strerror(errno));
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Kept before close(), which may change errno.
        int error = errno;
        close(fd);
        if (error == ENOENT)
            Tell(path + ": no console here (a door started with DOS_CONSOLE=unix:" + path +
                 " makes it)");
        else if (error == ECONNREFUSED)
            Tell(path + ": no door listens here any more");
        else if (error == EACCES)
            Tell(path + ": permission denied: the console belongs to another user");
        else
            Tell(path + ": " + std::strerror(error));
        return -1;
    }
    // Only a door of the sysop's own: another user's socket planted at the
    // path would otherwise see the sysop's keys.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        close(fd);
        Tell(path + ": the socket is not a door of this user's");
        return -1;
    }
    return fd;
}

// The door's answer line, read a byte at a time so that no screen byte
// behind it is taken.
bool ReadAnswer(int fd, std::string& answer) {
    // One deadline for the whole line, not for each byte, so a slow trickle cannot prolong the
    // wait.
    int64_t deadline = NowMs() + AnswerMs;
    while (answer.size() < attach::LongestAnswer) {
        int left = int(deadline - NowMs());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        char c;
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        answer += c;
    }
    return false;
}

struct RawTerminal {
    termios saved{};
    // True only while saved holds the modes to restore, so Leave does nothing if Enter failed or
    // Leave already ran.
    bool raw = false;

    void Enter() {
        if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios modes = saved;
        // Raw mode also stops Ctrl-C and Ctrl-Z from raising signals here; they travel to the door
        // as keys.
        cfmakeraw(&modes);
        raw = tcsetattr(STDIN_FILENO, TCSAFLUSH, &modes) == 0;
    }
    void Leave() {
        if (raw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        raw = false;
    }
};

// When the door could not give the terminal back (it was killed), this
// side does what its renderer would have done.
void ResetScreen() {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return;
    // Attributes off, normal cursor, keypad mode off, and back from the alternate screen. tigetstr
    // gives null or -1 for a capability it cannot supply.
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        char* cap = tigetstr(const_cast<char*>(name));
        if (cap != nullptr && cap != reinterpret_cast<char*>(-1)) WriteAll(STDOUT_FILENO, cap);
    }
    del_curterm(cur_term);
}

void CatchSignals() {
    // Non-blocking at both ends: the handler never waits on a full pipe, and Carry's draining loop
    // stops once the pipe is empty.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGWINCH, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

enum class End { Detached, DoorClosed, TerminalGone };

// Carries bytes until the sysop detaches, the door closes or the terminal goes.
// The door takes keys only as fast as it uses them: frames it has not taken
// wait here, and the terminal is read again when few do, so that a paste
// waits in the terminal while the screen keeps coming.
End Carry(int fd, std::string& tail) {
    bool detaching = false;
    bool terminalGone = false;
    int64_t deadline = 0;
    std::string out;  // frames the door has not taken yet
    // Sends what the connection takes now; false when it has failed.
    auto flush = [&] {
        while (!out.empty()) {
            ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            out.erase(0, size_t(n));
        }
        return true;
    };
    for (;;) {
        bool readKeys = !detaching && out.size() < MostOutgoing;
        pollfd fds[3] = {{fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
                         {readKeys ? STDIN_FILENO : -1, POLLIN, 0},
                         {signalPipe[0], POLLIN, 0}};
        int timeout = detaching ? int(deadline - NowMs()) : -1;
        if (detaching && timeout <= 0) return terminalGone ? End::TerminalGone : End::Detached;
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) return End::TerminalGone;
        if (fds[0].revents & POLLOUT && !flush() && !detaching) return End::DoorClosed;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (terminalGone) return End::TerminalGone;
                return detaching ? End::Detached : End::DoorClosed;
            }
            if (!terminalGone) WriteAll(STDOUT_FILENO, std::string_view(buffer, size_t(n)));
            tail.append(buffer, size_t(n));
            if (tail.size() > EndMark.size()) tail.erase(0, tail.size() - EndMark.size());
        }
        auto detach = [&](bool gone) {
            terminalGone = terminalGone || gone;
            if (detaching) return;
            detaching = true;
            deadline = NowMs() + GoodbyeMs;
            out += attach::Frame(attach::FrameDetach, "");
            if (!flush()) deadline = NowMs();
        };
        if (readKeys && fds[1].revents != 0) {
            char buffer[4096];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                detach(true);
                continue;
            }
            std::string_view keys(buffer, size_t(n));
            size_t cut = keys.find(DetachKey);
            out += attach::Frame(attach::FrameKeys, keys.substr(0, cut));
            if (!flush()) return End::DoorClosed;
            if (cut != std::string_view::npos) detach(false);
        }
        if (fds[2].revents != 0) {
            char sig = 0;
            while (read(signalPipe[0], &sig, 1) == 1) {
                if (sig == SIGWINCH) {
                    int rows, cols;
                    TerminalSize(rows, cols);
                    out += attach::SizeFrame(rows, cols);
                    flush();
                } else {
                    detach(sig == SIGHUP);
                }
            }
        }
    }
}

}  // namespace

int RunAttachClient(const std::string& path) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        Tell("standard input and output must be the sysop's terminal");
        return 1;
    }
    int fd = Connect(path);
    if (fd < 0) return 1;
    // Before raw mode, so that a SIGTERM cannot kill the process and leave the terminal raw.
    CatchSignals();
    attach::Hello hello;
    hello.type = TerminalType();
    TerminalSize(hello.rows, hello.cols);
    std::string answer;
    if (!SendAll(fd, attach::HelloLine(hello)) || !ReadAnswer(fd, answer)) {
        close(fd);
        Tell(path + ": the door does not answer");
        return 1;
    }
    if (answer != "ok") {
        close(fd);
        // Drops the "no " prefix, so "no another sysop is attached" is shown from "another" on.
        Tell(answer.starts_with("no ") ? answer.substr(3) : "the door refused: " + answer);
        return 1;
    }
    RawTerminal terminal;
    terminal.Enter();
    std::string tail;
    End end = Carry(fd, tail);
    close(fd);
    terminal.Leave();
    // No terminal is left to reset or to tell anything.
    if (end == End::TerminalGone) return 0;
    // Anything but the mark as the very last bytes means that the door did not finish giving the
    // screen back.
    if (tail != EndMark) ResetScreen();
    Tell(end == End::Detached ? "detached; the door goes on" : "the door has closed its console");
    return 0;
}

}  // namespace host
