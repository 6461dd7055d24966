// The host event loop. Everything here runs on the main line except Wake,
// which the end signals' handler and other threads (a test's caller) use: it
// touches only the wake descriptor and wokenSincePoll, the loop's one atomic.
#include "pc/host/loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>

namespace host {

unsigned long turnCount = 0;

namespace {

std::vector<Source*> sources;
bool blocking = true;
int (*deadlineHook)() = nullptr;
int64_t (*clockHook)() = nullptr;
// The earliest DueWithin of the turn being prepared; -1 for none.
int dueMs = -1;
std::vector<void (*)()> afterTurnHooks;
std::vector<bool (*)()> inputChecks;
unsigned long blockedTurns = 0;
void (*beforeNextBlock)() = nullptr;
// For Look: how many more looks the last turn answers, and whether Wake
// came since it began.
int looksLeft = 0;
std::atomic<bool> wokenSincePoll{true};
static_assert(std::atomic<bool>::is_always_lock_free, "Wake runs in a signal handler");
// WantTurn's: a turn is owed, and who hears of it.
bool turnWanted = false;
using Hook = void (*)();
// Constant-initialised: the bus sets it from a static initialiser.
constinit Hook turnWantedHook = nullptr;
bool callEnded = false;

int WakeFd() {
    static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

// Plain descriptors whose readability only ends the wait: the reader takes
// the bytes itself when it is asked (the keyboard is read key by key).
class Watched : public Source {
  public:
    void Add(int fd, unsigned end) {
        for (auto& w : fds_)
            if (w.fd == fd) {
                w.end = end;
                return;
            }
        fds_.push_back({fd, end});
    }
    void Remove(int fd) {
        fds_.erase(std::remove_if(fds_.begin(), fds_.end(), [fd](auto& w) { return w.fd == fd; }),
                   fds_.end());
    }
    bool Prepare(std::vector<pollfd>& fds) override {
        turn_ = fds_;
        for (auto& w : turn_)
            fds.push_back({w.fd, POLLIN, 0});
        return false;
    }
    unsigned Dispatch(const pollfd* fds, size_t n) override {
        unsigned end = 0;
        for (size_t i = 0; i < n && i < turn_.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) end |= turn_[i].end;
        return end;
    }

  private:
    struct Entry {
        int fd;
        unsigned end;
    };
    std::vector<Entry> fds_, turn_;
};

// Registers itself as a source on first use and is never deleted, so the pointer in sources stays
// valid.
Watched& TheWatched() {
    static Watched* w = [] {
        auto* made = new Watched;
        AddSource(made);
        return made;
    }();
    return *w;
}

// A turn's lists, kept from turn to turn so that a turn allocates nothing;
// one set for each turn that runs inside another's dispatch.
struct TurnLists {
    std::vector<Source*> turn;
    std::vector<pollfd> fds;
    std::vector<size_t> first;
    std::vector<void (*)()> hooks;
};

unsigned Turn(int timeoutMs) {
    ++turnCount;
    turnWanted = false;
    static std::vector<std::unique_ptr<TurnLists>> kept;
    static size_t depth = 0;
    if (kept.size() <= depth) kept.push_back(std::make_unique<TurnLists>());
    TurnLists& lists = *kept[depth];
    ++depth;
    struct Leave {
        size_t& depth;
        ~Leave() { --depth; }
    } leave{depth};
    std::vector<Source*>& turn = lists.turn;
    std::vector<pollfd>& fds = lists.fds;
    std::vector<size_t>& first = lists.first;
    turn = sources;
    fds.clear();
    first.resize(turn.size() + 1);
    bool due = false;
    int outerDue = dueMs;
    dueMs = -1;
    for (size_t i = 0; i < turn.size(); ++i) {
        first[i] = fds.size();
        due = turn[i]->Prepare(fds) || due;
    }
    int sourceDue = dueMs;
    dueMs = outerDue;
    first[turn.size()] = fds.size();
    int wake = WakeFd();
    if (wake >= 0) fds.push_back({wake, POLLIN, 0});
    if (due || !blocking) timeoutMs = 0;
    if (sourceDue >= 0 && (timeoutMs < 0 || sourceDue < timeoutMs)) timeoutMs = sourceDue;
    if (timeoutMs != 0 && deadlineHook) {
        int until = deadlineHook();
        if (until >= 0 && (timeoutMs < 0 || until < timeoutMs)) timeoutMs = until;
    }
    if (timeoutMs != 0) {
        ++blockedTurns;
        if (auto once = beforeNextBlock) {
            beforeNextBlock = nullptr;
            once();
        }
    }
    int n;
    wokenSincePoll.store(false, std::memory_order_relaxed);
    // A signal's handler has written the wake descriptor: the poll made
    // again returns at once and tells of it.
    do {
        n = poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    looksLeft = LooksPerTurn;
    unsigned end = EndTimeout;
    if (n > 0 && wake >= 0 && (fds.back().revents & POLLIN)) {
        uint64_t v;
        ssize_t r = read(wake, &v, sizeof v);
        (void)r;
        end |= EndWake;
    }
    if (n < 0) {
        for (auto& p : fds)
            p.revents = 0;
    }
    for (size_t i = 0; i < turn.size(); ++i) {
        // A source removed by an earlier one's dispatch is not served.
        if (std::find(sources.begin(), sources.end(), turn[i]) != sources.end())
            end |= turn[i]->Dispatch(fds.data() + first[i], first[i + 1] - first[i]);
    }
    std::vector<void (*)()>& hooks = lists.hooks;
    hooks = afterTurnHooks;
    for (auto hook : hooks)
        hook();
    return end;
}

}  // namespace

void AddSource(Source* source) {
    if (std::find(sources.begin(), sources.end(), source) == sources.end())
        sources.push_back(source);
}

void RemoveSource(Source* source) {
    sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

unsigned Wait(int timeoutMs) {
    return Turn(timeoutMs);
}

unsigned Poll() {
    return Turn(0);
}

unsigned Look() {
    if (looksLeft > 0 && !wokenSincePoll.load(std::memory_order_relaxed)) {
        --looksLeft;
        return EndTimeout;
    }
    return Turn(0);
}

void EndLooks() {
    looksLeft = 0;
}

void WantTurn() {
    turnWanted = true;
    if (turnWantedHook) turnWantedHook();
}

bool TurnWanted() {
    return turnWanted;
}

void SetTurnWantedHook(void (*hook)()) {
    turnWantedHook = hook;
}

void SetDeadlineHook(int (*msUntilDeadline)()) {
    deadlineHook = msUntilDeadline;
}

void DueWithin(int ms) {
    if (ms < 0) ms = 0;
    if (dueMs < 0 || ms < dueMs) dueMs = ms;
}

int64_t LoopClockMs() {
    if (clockHook) return clockHook();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetClockHook(int64_t (*nowMs)()) {
    clockHook = nowMs;
}

void AddAfterTurnHook(void (*hook)()) {
    if (std::find(afterTurnHooks.begin(), afterTurnHooks.end(), hook) == afterTurnHooks.end())
        afterTurnHooks.push_back(hook);
}

void BeforeNextBlock(void (*once)()) {
    beforeNextBlock = once;
}

void MakeWake() {
    WakeFd();
}

// The eventfd counter holds the wake when no poll is running, so the next turn's poll returns at
// once. A write refused because the counter is full loses nothing, as the descriptor is then
// readable already.
void Wake() {
    wokenSincePoll.store(true, std::memory_order_relaxed);
    int wake = WakeFd();
    if (wake < 0) return;
    uint64_t one = 1;
    ssize_t r = write(wake, &one, sizeof one);
    (void)r;
}

void WatchFd(int fd, unsigned end) {
    TheWatched().Add(fd, end);
}

void UnwatchFd(int fd) {
    TheWatched().Remove(fd);
}

void AddInputCheck(bool (*check)()) {
    if (std::find(inputChecks.begin(), inputChecks.end(), check) == inputChecks.end())
        inputChecks.push_back(check);
}

void NoteCallEnded() {
    callEnded = true;
}

bool InputProgress() {
    bool progress = callEnded;
    callEnded = false;
    for (auto check : inputChecks)
        progress = check() || progress;
    return progress;
}

void SetIdleBlocking(bool on) {
    blocking = on;
}

bool IdleBlocking() {
    return blocking;
}

unsigned long BlockedTurns() {
    return blockedTurns;
}

}  // namespace host
