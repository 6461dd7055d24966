// The signals that end the program. Their handler only notes the signal and
// writes the loop's wake descriptor: the end itself, with its exit
// procedures, runs on the main line at its next key poll. A main line that
// does not get there in time (stuck in a blocking call, or never polling)
// is ended from the alarm's handler, by the fallback, which is
// async-signal-safe; so is a second end signal.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "pc/host/console/console.h"
#include "pc/host/loop.h"

namespace host {
namespace {

// Time the main line gets to reach a key poll, and then to finish its end.
constexpr unsigned GraceSeconds = 3;
constexpr unsigned EndingSeconds = 10;

volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t ending = 0;
// Set once the machine is up: from then on a grace runs out into the
// fallback. Before, a signal waits for the machine's first key poll.
volatile sig_atomic_t armed = 0;
void (*fallbackEnd)(int) = nullptr;
bool installed = false;

constexpr int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};

[[noreturn]] void Fallback(int sig) {
    if (armed && fallbackEnd != nullptr) fallbackEnd(sig);
    _exit(128 + sig);
}

void OnEndSignal(int sig) {
    int saved = errno;
    if (pendingSignal != 0) Fallback(pendingSignal);  // a second one ends the process here
    pendingSignal = sig;
    if (armed) alarm(ending ? EndingSeconds : GraceSeconds);
    Wake();
    errno = saved;
}

void OnResize(int) {
    int saved = errno;
    resized = 1;
    Wake();
    errno = saved;
}

// The grace after an end signal has run out.
void OnAlarm(int) {
    if (pendingSignal != 0) Fallback(pendingSignal);
}

void Handle(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second end signal waits for the first's.
    for (int s : EndSignals)
        sigaddset(&action.sa_mask, s);
    sigaddset(&action.sa_mask, SIGALRM);
    sigaction(sig, &action, nullptr);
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
    if (installed) return;
    installed = true;
    // The handler writes it: made before, on the main line.
    MakeWake();
    for (int sig : EndSignals)
        Handle(sig, OnEndSignal);
    Handle(SIGWINCH, OnResize);
    Handle(SIGALRM, OnAlarm);
    // A mask inherited blocked (a BBS that ended the door at once may leave
    // one pending through the exec): the handler takes them from now on.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : EndSignals)
        sigaddset(&set, sig);
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void TakeEndSignals(void (*fallback)(int signal)) {
    HoldEndSignals();
    fallbackEnd = fallback;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    armed = 1;
    // One that came while the door was starting: its grace begins now.
    if (pendingSignal != 0) alarm(ending ? EndingSeconds : GraceSeconds);
}

int PendingEndSignal() {
    return pendingSignal;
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
    if (resized == 0) return false;
    resized = 0;
    return true;
}

void NoteEnding() {
    ending = 1;
    // The end is under way after a signal: it gets the longer time.
    if (pendingSignal != 0 && armed) alarm(EndingSeconds);
}

}  // namespace host
