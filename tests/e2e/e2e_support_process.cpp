// The end-to-end harness: the door as a child process.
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

// Runs a program as a child with a chosen environment, directory and descriptors, and collects its
// exit status and standard error. Start builds every string and array in the parent, then forks,
// and the child only rearranges descriptors before execve. Running and Kill reap the child and set
// ended_, so that a pid already reaped is not waited for or signalled again. Wait polls Running
// until the child ends or the limit passes.
extern char** environ;

namespace e2e {

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- Process -------------------------------------------------------------------

Process::~Process() {
    Kill();
}

bool Process::Start(const DoorOptions& options) {
    std::string program = options.program.empty() ? FILTRACE_BINARY : options.program;
    program = FindProgram(program);
    if (program.empty()) {
        error_ = "program not found: " + options.program;
        return false;
    }
    std::vector<std::string> args{program};
    args.insert(args.end(), options.args.begin(), options.args.end());

    std::vector<std::string> env;
    // Inherited entries that are unset or replaced are left out, so no name appears twice on their
    // account. A name in both unset and env ends up set, as env is appended afterwards.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = KeyOf(entry);
        bool drop = false;
        for (const auto& u : options.unset)
            drop = drop || u == key;
        for (const auto& [k, v] : options.env)
            drop = drop || k == key;
        if (!drop) env.push_back(entry);
    }
    for (const auto& [k, v] : options.env)
        env.push_back(k + "=" + v);

    // These pointers lead into the strings of args and env, so neither vector may change before
    // execve.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    bool stderrGiven = false;
    for (const auto& [child, parent] : options.fds)
        stderrGiven = stderrGiven || child == 2;
    int errPipe[2] = {-1, -1};
    if (!stderrGiven && pipe2(errPipe, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return false;
    }
    std::vector<int> targets, sources;
    for (const auto& [child, parent] : options.fds) {
        targets.push_back(child);
        sources.push_back(parent);
    }
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + strerror(errno);
        CloseFd(errPipe[0]);
        CloseFd(errPipe[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. Sources move out of
        // the way first, so that no target overwrites a later source.
        std::vector<int>& moved = sources;
        // With the pairs 3 from 4 and 4 from 3, a direct dup2 would destroy descriptor 4 before it
        // was copied. The copies get free numbers from 200 up, so targets must stay below 200. The
        // detour also helps when source and target are equal: dup2 would then do nothing and leave
        // a close-on-exec flag set.
        for (size_t i = 0; i < moved.size(); ++i)
            moved[i] = fcntl(moved[i], F_DUPFD, 200 + int(i));
        for (size_t i = 0; i < moved.size(); ++i)
            dup2(moved[i], targets[i]);
        if (errPipe[1] >= 0) dup2(errPipe[1], 2);
        // Removes the copies made above and whatever else was inherited. A caller's end left open
        // in the door would keep the line from ending when the caller drops it.
        for (int fd = 3; fd < 1024; ++fd) {
            bool keep = false;
            for (int t : targets)
                keep = keep || t == fd;
            if (!keep) close(fd);
        }
        // An ignored SIGPIPE would stay ignored across execve.
        signal(SIGPIPE, SIG_DFL);
        if (cwd && chdir(cwd) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        // The parent has no other word of a failed exec: Start still returns true and Wait gives
        // 127, or 126 when the directory could not be entered. _exit leaves the parent's copied
        // stdio buffers unflushed.
        _exit(127);
    }
    pid_ = pid;
    ended_ = false;
    // With the write end still open here, the read end would not see end of file when the child
    // exits.
    CloseFd(errPipe[1]);
    stderrFd_ = errPipe[0];
    if (stderrFd_ >= 0) fcntl(stderrFd_, F_SETFL, O_NONBLOCK);
    return true;
}

// An empty pipe makes read fail and leaves the descriptor for the next call; 0 means that the last
// write end has closed.
void Process::DrainStderr() {
    if (stderrFd_ < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(stderrFd_, buffer, sizeof buffer);
        if (n > 0) {
            stderr_.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) CloseFd(stderrFd_);
        return;
    }
}

const std::string& Process::Stderr() {
    DrainStderr();
    return stderr_;
}

// Also reaps: the first call after the child's exit stores the status that Wait decodes and
// collects the remaining standard error.
bool Process::Running() {
    if (pid_ < 0 || ended_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        ended_ = true;
        DrainStderr();
        return false;
    }
    return true;
}

std::optional<int> Process::Wait(int limitMs) {
    if (pid_ < 0) return std::nullopt;
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    while (Running()) {
        if (NowUs() > deadline) {
            Kill();
            return std::nullopt;
        }
        // Emptied on each round, because a child that fills the pipe would block and not end.
        DrainStderr();
        SleepMs(2);
    }
    DrainStderr();
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
}

// SIGKILL cannot be caught, so the blocking waitpid is acceptable here. Repeated calls are
// harmless, and the text gathered stays available from Stderr().
void Process::Kill() {
    if (pid_ >= 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        ended_ = true;
    }
    DrainStderr();
    CloseFd(stderrFd_);
}

double Process::CpuSeconds() const {
    return pid_ < 0 ? 0 : fixture::ProcessCpuSeconds(pid_);
}

}  // namespace e2e
