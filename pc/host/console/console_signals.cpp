// The signals that end the program. They are blocked in every thread and
// taken by one thread with sigwait, which only notes them and wakes the main
// line: the end itself, with its exit procedures, runs there.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "pc/host/console/console.h"
#include "pc/host/loop.h"

namespace host {
namespace {

// Time the main line gets to reach a key poll, and then to finish its end.
constexpr int GraceSeconds = 3;
constexpr int EndingSeconds = 10;

std::atomic<int> pendingSignal{0};
std::atomic<bool> resized{false};
std::atomic<bool> ending{false};
std::atomic<bool> threadStarted{false};
void (*fallbackEnd)(int) = nullptr;

sigset_t TakenSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGWINCH);
    return set;
}

[[noreturn]] void Fallback(int sig) {
    if (fallbackEnd != nullptr) fallbackEnd(sig);
    _exit(128 + sig);
}

// Waits for the main line to end after the first end signal; a second one,
// or a main line that does not end in time, ends the process from here.
[[noreturn]] void Grace(int sig, const sigset_t& set) {
    int limit = GraceSeconds;
    bool sawEnding = false;
    for (int waited = 0;; ++waited) {
        if (!sawEnding && ending.load()) {
            sawEnding = true;
            limit = waited + EndingSeconds;
        }
        if (waited >= limit) Fallback(sig);
        timespec second{1, 0};
        int got = sigtimedwait(&set, nullptr, &second);
        if (got == SIGWINCH) {
            resized = true;
            Wake();
        } else if (got > 0) {
            Fallback(sig);
        }
    }
}

void Loop() {
    sigset_t set = TakenSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == SIGWINCH) {
            resized = true;
            Wake();
            continue;
        }
        pendingSignal = sig;
        Wake();
        Grace(sig, set);
    }
}

constexpr int Faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousFault[sizeof Faults / sizeof Faults[0]];
void (*crashRestore)() = nullptr;

void OnFault(int sig, siginfo_t* info, void*) {
    if (crashRestore != nullptr) crashRestore();
    for (size_t i = 0; i < sizeof Faults / sizeof Faults[0]; ++i)
        if (Faults[i] == sig) sigaction(sig, &previousFault[i], nullptr);
    // A fault of an instruction comes again on return, now to the old
    // handler; one that was sent must be sent again.
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

}  // namespace

void InstallCrashRestore(void (*restore)()) {
    crashRestore = restore;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof Faults / sizeof Faults[0]; ++i)
        sigaction(Faults[i], &action, &previousFault[i]);
}

void HoldEndSignals() {
    sigset_t set = TakenSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TakeEndSignals(void (*fallback)(int signal)) {
    fallbackEnd = fallback;
    HoldEndSignals();
    // Making a thread is a large share of a start-up; until the first wait
    // a signal stays pending, and a key poll looks for one itself.
    BeforeNextBlock(StartSignalThread);
}

void StartSignalThread() {
    if (!threadStarted.exchange(true)) std::thread(Loop).detach();
}

int PendingEndSignal() {
    if (!threadStarted.load(std::memory_order_relaxed)) {
        sigset_t pending;
        if (sigpending(&pending) == 0)
            for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH})
                if (sigismember(&pending, sig) == 1) {
                    StartSignalThread();  // it takes the signal and wakes the main line
                    break;
                }
    }
    return pendingSignal.load(std::memory_order_relaxed);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

bool TakeResize() {
    return resized.exchange(false);
}

void NoteEnding() {
    ending = true;
}

}  // namespace host
