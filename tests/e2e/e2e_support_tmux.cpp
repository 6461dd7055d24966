// The end-to-end harness: a tmux server of the test's own.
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

#include <algorithm>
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

// Runs a terminal program inside a private tmux server, types into it and reads its screen back as
// text. Run starts one tmux client per command and collects its output; the other methods build
// their arguments for it and address the session named e2e, which Start creates. WaitFor polls the
// captured screen and also watches the pane and the door in it, so that a wait can end before its
// limit.
extern char** environ;

namespace e2e {

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- Tmux ------------------------------------------------------------------------

Tmux::Tmux(const std::string& conf) {
    std::string dir = TempDir("tmux");
    socket_ = dir + "/socket";
    // The given conf comes last, so it can override the two settings before it. With
    // remain-on-exit the pane outlives its program, and its last screen and exit state can still
    // be read. The temporary stream closes at the end of this statement, so the file is complete
    // before tmux reads it.
    std::ofstream(dir + "/tmux.conf") << "set -g remain-on-exit on\nset -g status off\n" << conf;
}

Tmux::~Tmux() {
    if (started_) Run({"kill-server"});
    // Cutting the socket path at its last slash gives the temporary directory, which goes only
    // after the server using it was told to quit.
    RemoveTree(socket_.substr(0, socket_.rfind('/')));
}

// Returns tmux's exit code, or -1 when the pipe, the start or the wait for its end fails. Output
// is read for up to 10 seconds and the exit is then awaited for up to 5; out receives what was
// read even if the command failed.
int Tmux::Run(const std::vector<std::string>& args, std::string* out) {
    std::string dir = socket_.substr(0, socket_.rfind('/'));
    DoorOptions options;
    options.program = "tmux";
    options.args = {"-S", socket_, "-f", dir + "/tmux.conf"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    options.fds.push_back({1, pipefd[1]});
    Process tmux;
    bool started = tmux.Start(options);
    // While this process held the write end open, the read below would never see the end of the
    // output.
    close(pipefd[1]);
    std::string output;
    int64_t deadline = NowUs() + 10'000'000;
    char buffer[4096];
    for (;;) {
        pollfd p{pipefd[0], POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            ssize_t n = read(pipefd[0], buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, size_t(n));
        }
        if (NowUs() > deadline) break;
    }
    close(pipefd[0]);
    if (out) *out = output;
    if (!started) return -1;
    std::optional<int> rc = tmux.Wait(5000);
    return rc ? *rc : -1;
}

bool Tmux::Start(const std::string& command,
                 const std::vector<std::pair<std::string, std::string>>& env, int cols, int rows) {
    std::vector<std::string> args{
        "new-session", "-d", "-s", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows)};
    for (const auto& [k, v] : env) {
        args.push_back("-e");
        args.push_back(k + "=" + v);
    }
    args.push_back(command);
    started_ = Run(args) == 0;
    return started_;
}

// tmux translates key names here, so "Enter" presses the key; SendLiteral types the same word as
// five letters.
bool Tmux::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "e2e"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args) == 0;
}

bool Tmux::SendLiteral(std::string_view text) {
    return Run({"send-keys", "-t", "e2e", "-l", std::string(text)}) == 0;
}

std::string Tmux::Capture(bool escapes) {
    std::vector<std::string> args{"capture-pane", "-p", "-t", "e2e"};
    if (escapes) args.push_back("-e");
    std::string out;
    Run(args, &out);
    return out;
}

// The dashes stand for the start of the scrollback and the end of the visible screen, where
// Capture takes the visible part alone.
std::string Tmux::CaptureHistory() {
    std::string out;
    Run({"capture-pane", "-p", "-t", "e2e", "-S", "-", "-E", "-"}, &out);
    return out;
}

bool Tmux::PaneDead() {
    std::string out;
    Run({"display-message", "-p", "-t", "e2e", "#{pane_dead} #{pane_pid}"}, &out);
    // The reply looks like "0 1234", so the pid starts at offset 2. The min keeps the pointer
    // inside a shorter reply, which then yields 0, a value the callers treat as no pid.
    if (panePid_ < 0) panePid_ = std::atoi(out.c_str() + std::min<size_t>(2, out.size()));
    return out.starts_with("1");
}

// PaneDead goes first because it also fills in panePid_, from which the door is searched. A pane
// that has ended, or a limit that runs out, gives a watch with no door.
DoorWatch Tmux::PaneDoor(bool idleEnds, int limitMs) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        if (PaneDead()) break;
        pid_t door = panePid_ > 0 ? FindDoorProcess(panePid_) : -1;
        if (door > 0) return DoorWatch(door, idleEnds);
        SleepMs(20);
    } while (NowUs() < deadline);
    return DoorWatch();
}

bool Tmux::WaitFor(std::string_view text, int limitMs) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    // The door may not have existed at an earlier wait, so each wait tries again until one is
    // found. PaneDead has to stand before the panePid_ test, since it sets that value.
    if (paneDoor_ && !watch_.Watching() && !PaneDead() && panePid_ > 0) {
        pid_t door = FindDoorProcess(panePid_);
        if (door > 0) watch_ = DoorWatch(door, paneDoorIdleEnds_);
    }
    watch_.Begin();
    std::string hopeless;
    int64_t giveUp = deadline;
    for (int turn = 0;; ++turn) {
        if (Capture().find(text) != std::string::npos) return true;
        // Asking for the pane's state starts another tmux process, so it is done on every eighth
        // turn. A dead pane can print nothing more, and a giveUp of 0 ends the loop in this same
        // turn.
        if (hopeless.empty() && turn % 8 == 7 && PaneDead()) {
            hopeless = "the pane's program has ended";
            giveUp = 0;
        } else if (hopeless.empty()) {
            hopeless = watch_.Hopeless();
            // The pane's shell may still print its lines after the door, and
            // the pane may still be drawing what the door sent.
            if (!hopeless.empty())
                giveUp = std::min(deadline, NowUs() + (watch_.Ended() ? 5'000'000 : 2'000'000));
        }
        if (NowUs() >= giveUp) break;
        SleepMs(50);
    }
    // One last look catches text drawn between the capture in the loop and the decision to stop.
    if (Capture().find(text) != std::string::npos) return true;
    if (!hopeless.empty())
        std::fprintf(stderr, "e2e: no more waiting for \"%.*s\" in the pane: %s\n",
                     int(text.size()), text.data(), hopeless.c_str());
    return false;
}

void Tmux::Draw(Terminal& screen) {
    std::string pane = Capture(true);
    std::string bytes = "\x1b[0m\x1b[H\x1b[2J";
    int row = 0;
    std::istringstream lines(pane);
    std::string line;
    while (std::getline(lines, line) && row < screen.Rows()) {
        // Each line is placed by its row number, the first at 1;1, so the result does not depend
        // on how the screen treats a bare newline. Lines beyond its height are dropped.
        bytes += "\x1b[" + std::to_string(row + 1) + ";1H" + line;
        ++row;
    }
    screen.Feed(bytes);
}

}  // namespace e2e
