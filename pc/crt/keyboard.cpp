// The console's keyboard (a queue of BIOS key bytes fed by the host's key
// source), line input with its own editing, the speaker and delays. The
// machine gives the host its time back where the program says it has nothing
// to do (ReleaseTimeSlice), in a key wait and in delays: it blocks in the
// host's event loop until a key, a line byte or the next minute boundary (the
// only moments at which the door's watches change). A key poll never blocks:
// the program may still hold input of its own (the serial driver's ring).
#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>

#include "pc/crt/crt.h"
#include "pc/crt/internal.h"
#include "pc/crt/view.h"
#include "pc/host/console/console.h"
#include "pc/host/console/terminal.h"
#include "pc/host/loop.h"
#include "pc/timer/timer.h"

namespace crt {
namespace {

std::deque<uint8_t> keys;

HaltHook haltHook = nullptr;
ReadFailHook readFailHook = nullptr;

// A hook that is missing or returns leaves the console no way to go on.
[[noreturn]] void Halt(int code) {
    if (haltHook != nullptr) haltHook(code);
    std::abort();
}

[[noreturn]] void ReadFail() {
    if (readFailHook != nullptr) readFailHook();
    std::abort();
}

// Under the fake clock of the tests no wait blocks and nothing arrives by
// itself: a program that keeps releasing its slice with no key queued, none
// that can come and the clock standing still is waiting for a key the test
// never gave. Once that has lasted a while of real time, it ends as
// ReadKey's wait does.
constexpr auto StandstillLimit = std::chrono::seconds(3);
bool standingStill = false;
uint64_t stillAtMs = 0;
std::chrono::steady_clock::time_point stillSince;

void CheckStandstill() {
    if (host::IdleBlocking() || host::ConsoleKeysCanArrive()) {
        standingStill = false;
        return;
    }
    uint64_t now = timer::Milliseconds();
    if (!standingStill || now != stillAtMs) {
        standingStill = true;
        stillAtMs = now;
        stillSince = std::chrono::steady_clock::now();
        return;
    }
    if (std::chrono::steady_clock::now() - stillSince > StandstillLimit) {
        standingStill = false;
        ReadFail();
    }
}

// The host's keys enter the queue one key at a time, when it is empty, so
// that a scripted keyboard is read only as the program asks for keys.
void Pull() {
    if (!keys.empty()) return;
    char bytes[2];
    int n = host::NextConsoleKey(bytes);
    for (int i = 0; i < n; ++i)
        keys.push_back(uint8_t(bytes[i]));
}

// An end signal ends the program at a key poll, as a break did under DOS,
// so that the exit procedures run on the main line.
void CheckSignal() {
    int sig = host::PendingEndSignal();
    if (sig == 0) return;
    if (WhereX() != 1) WriteLn();
    WriteLn(std::string("Ended by ") + host::SignalName(sig));
    Halt(128 + sig);
}

}  // namespace

bool KeyPressed() {
    CheckSignal();
    Pull();
    if (!keys.empty()) return true;
    if (internal::outputSincePoll) {
        internal::outputSincePoll = false;
        if (internal::terminalShown) internal::Offer(false);
    }
    return false;
}

void ReleaseTimeSlice() {
    CheckSignal();
    Pull();
    if (!keys.empty()) {
        standingStill = false;
        return;
    }
    internal::outputSincePoll = false;
    if (internal::terminalShown) internal::Offer(true);
    // A device still holding input the program has not looked at yet (the
    // FOSSIL buffer) gets the program another look instead of a block.
    host::Wait(host::InputProgress() ? 0 : -1);
    CheckSignal();
    Pull();
    if (!keys.empty()) {
        standingStill = false;
        return;
    }
    CheckStandstill();
}

char ReadKey() {
    while (!KeyPressed()) {
        // Nothing can arrive and the fake clock never lets a wait block: a
        // test that reads a key it never queued would spin here for good.
        if (!host::IdleBlocking() && !host::ConsoleKeysCanArrive()) ReadFail();
        ReleaseTimeSlice();
    }
    uint8_t c = keys.front();
    keys.pop_front();
    return char(c);
}

std::string ReadLn(size_t maxLength) {
    std::string line;
    for (;;) {
        char c = ReadKey();
        if (c == 0) {
            ReadKey();  // an extended key does nothing in a line
            continue;
        }
        if (c == 13) break;
        if (c == 8) {
            if (!line.empty()) {
                line.pop_back();
                Write("\b \b");
            }
            continue;
        }
        if (line.size() >= maxLength) continue;
        line += c;
        Write(c);
    }
    WriteLn();
    return line;
}

void PushKeys(std::string_view bytes) {
    for (char c : bytes)
        keys.push_back(uint8_t(c));
}

void Delay(unsigned ms) {
    CheckSignal();
    if (internal::terminalShown) internal::Offer(true);
    if (!host::IdleBlocking()) {
        timer::SleepMs(ms);
        return;
    }
    // The line keeps moving meanwhile: output leaves, input is taken in.
    uint64_t end = timer::Milliseconds() + ms;
    for (uint64_t now = timer::Milliseconds(); now < end; now = timer::Milliseconds())
        host::Wait(int(end - now));
}

void SetEndHooks(HaltHook halt, ReadFailHook readFail) {
    haltHook = halt;
    readFailHook = readFail;
}

void Sound(unsigned hz) {
    if (hz != 0 && internal::screen.sound == 0) ++internal::screen.bells;
    internal::screen.sound = hz;
}

void NoSound() {
    internal::screen.sound = 0;
}

unsigned SoundFrequency() {
    return internal::screen.sound;
}

namespace internal {

void ResetKeyboard() {
    keys.clear();
    standingStill = false;
}

}  // namespace internal
}  // namespace crt
