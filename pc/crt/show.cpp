// When the console offers its screen to the sysop's terminal. Output only
// marks the screen as due; the picture goes down before a key wait or a
// delay, and at a key poll, at the event loop's next turn or after a run of
// writes when the last picture is a frame old. A wait that would block with
// the screen due ends at the frame's end, so that the last change shows
// within a frame however long the program then waits.
#include <sys/timerfd.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "pc/crt/internal.h"
#include "pc/crt/view.h"
#include "pc/host/console/console.h"
#include "pc/host/loop.h"

namespace crt::internal {

bool due = false;
unsigned writesUnoffered = 0;

namespace {

constexpr uint64_t FrameMs = 20;

uint64_t lastShowMs = 0;
bool everShown = false;

uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void Show(uint64_t now) {
    lastShowMs = now;
    everShown = true;
    due = false;
    writesUnoffered = 0;
    host::ConsoleShow(CurrentView(), true);
}

bool TooSoon(uint64_t now) {
    return everShown && now - lastShowMs < FrameMs;
}

// The loop's side. A turn after output does not block and shows the screen
// once its sources are served (so that a sysop's console sends the picture
// in the next turn's poll); when the last picture is not a frame old yet, a
// timer ends the turn's wait at the frame's end instead.
class ScreenSource : public host::Source {
  public:
    bool Prepare(std::vector<pollfd>& fds) override {
        if (!due) return false;
        uint64_t now = NowMs();
        if (!TooSoon(now)) return true;
        if (Arm(lastShowMs + FrameMs, now)) fds.push_back({timer_, POLLIN, 0});
        return false;
    }

    unsigned Dispatch(const pollfd* fds, size_t n) override {
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint64_t expirations;
            if (read(timer_, &expirations, sizeof expirations) == sizeof expirations) armedFor_ = 0;
        }
        if (!due) return 0;
        uint64_t now = NowMs();
        if (!TooSoon(now)) Show(now);
        return 0;
    }

  private:
    // The timer set for the moment at (once for each moment).
    bool Arm(uint64_t at, uint64_t now) {
        if (timer_ < 0) timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer_ < 0) return false;
        if (armedFor_ == at) return true;
        uint64_t ms = at - now;
        itimerspec when{};
        when.it_value.tv_sec = time_t(ms / 1000);
        when.it_value.tv_nsec = long(ms % 1000) * 1000000;
        if (timerfd_settime(timer_, 0, &when, nullptr) != 0) return false;
        armedFor_ = at;
        return true;
    }

    int timer_ = -1;
    uint64_t armedFor_ = 0;
};

ScreenSource source;

}  // namespace

void Offer(bool now) {
    uint64_t t = NowMs();
    if (!now && TooSoon(t)) {
        due = true;
        return;
    }
    Show(t);
}

void OfferAfterWrites() {
    writesUnoffered = 0;
    Offer(false);
}

void WatchTurns(bool on) {
    if (on)
        host::AddSource(&source);
    else
        host::RemoveSource(&source);
}

}  // namespace crt::internal
