// The host event loop: one poll() over every descriptor the emulated PC
// listens to (the sysop's keyboard, the keyboard FIFO, every host line) and a
// wake descriptor. It runs on the main line, inside the machine's waits and
// at the machine's one boundary (the end of a port access or INT call), never
// inside a device's or a line's own function: sources push what arrives into
// the devices, and the wait ends when something has happened that can change
// what the door does. Everything here is for the main line but Wake.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// What ended a wait (several may be set).
enum WaitEnd : unsigned {
    EndTimeout = 0,
    EndKey = 1,    // the sysop's keyboard has something
    EndInput = 2,  // a line brought bytes (or lost its call)
    EndRoom = 4,   // a line that was busy has sent what it held
    EndWake = 8,   // Wake(): a signal, a test's caller, a resize
};

// A thing the loop serves. Prepare adds the descriptors it wants polled this
// turn and returns true when it has work already (no blocking then);
// Dispatch gets the same descriptors back with their events and returns
// what happened (a WaitEnd mask).
class Source {
  public:
    virtual ~Source() = default;
    virtual bool Prepare(std::vector<pollfd>& fds) = 0;
    virtual unsigned Dispatch(const pollfd* fds, size_t n) = 0;
};

void AddSource(Source* source);
void RemoveSource(Source* source);

// One turn: every source sends what it holds and says what it waits for;
// blocks at most timeoutMs (negative: until the deadline hook's moment);
// dispatches. Never blocks while the fake clock of the tests is in use.
unsigned Wait(int timeoutMs);
// One turn that never blocks: output leaves, input is pushed in.
unsigned Poll();
// A source that needs a turn soon but is inside a device's call (a line
// whose output has piled up: what the caller sent meanwhile, XOFF, must
// reach the device): the machine's boundary gives it one at the end of the
// port access or INT call under way, and any turn serves it. The hook (the
// bus's) hears of it, so that the boundary looks.
void WantTurn();
bool TurnWanted();
void SetTurnWantedHook(void (*hook)());
// A device asked whether input has come, holding none: a turn that never
// blocks, unless it is one of the first LooksPerTurn looks in a row after a
// turn and nothing has woken the loop since; what that turn saw is then
// still the answer. The rule counts calls, never time, so every machine
// gives the same answers: a key wait's pass (three looks after its wait)
// costs one poll, and a program that spins on its looks still polls every
// ninth.
constexpr int LooksPerTurn = 8;
unsigned Look();
// The program made a call other than a look (it sent, took, set the line):
// the row of looks ends, and the next look takes a turn of its own.
void EndLooks();

// The next moment a watch of the program can fire, as milliseconds from now
// (negative: none); no wait blocks past it.
void SetDeadlineHook(int (*msUntilDeadline)());
// From a source's Prepare: this turn blocks at most ms (a deadline of the
// source's own, such as a line's wait for its caller's terminal).
void DueWithin(int ms);
// The clock of the sources' deadlines, in milliseconds: the PC's timer's
// once it has installed itself (so the tests' fake clock moves them), else
// the host's monotonic clock.
int64_t LoopClockMs();
void SetClockHook(int64_t (*nowMs)());

// Run after every turn's dispatch: the bus delivers the interrupts that
// pushed bytes have raised.
void AddAfterTurnHook(void (*hook)());

// Devices that hold what arrived until the program takes it say here
// whether the program has made progress on it since they were last asked
// (bytes arrived or taken): an idle poll then looks again instead of
// blocking with input waiting.
void AddInputCheck(bool (*check)());
bool InputProgress();
// A line's call has ended (its caller hung up, or the door dropped it): the
// program may have looked at its carrier just before, so the next idle poll
// looks again (InputProgress answers true once) instead of blocking.
void NoteCallEnded();

// Runs once, just before the next turn that blocks (after its output has
// left): work that can wait until the door has nothing else to do.
void BeforeNextBlock(void (*once)());

// Thread- and async-signal-safe: ends the current or the next wait.
void Wake();
// Makes the wake descriptor now, before a signal handler that wakes is set.
void MakeWake();
// Descriptors whose readability ends a wait, with what it means.
void WatchFd(int fd, unsigned end = EndKey);
void UnwatchFd(int fd);

// Tests and the fake clock: when off, no wait blocks.
void SetIdleBlocking(bool on);
bool IdleBlocking();
// Turns that blocked, for the benchmarks and tests; all turns so far (read
// by a device on every status poll).
unsigned long BlockedTurns();
extern unsigned long turnCount;
inline unsigned long Turns() {
    return turnCount;
}

}  // namespace host
