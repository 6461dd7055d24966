// Where the emulated PC gives the host its time back: the keyboard poll
// waits here, and wakes at once when a key, a line byte or an interrupt
// thread's news arrives.
#pragma once

namespace host {

// Waits at most maxMs for any watched descriptor to become readable or for
// Wake(). Returns at once while the fake clock of the tests is in use.
void IdleWait(int maxMs);
// Thread-safe; may be called from any thread (an interrupt thread, a line's
// reader) to end a current or the next IdleWait early.
void Wake();
// Descriptors whose readability ends an IdleWait (keyboard, host lines).
void WatchFd(int fd);
void UnwatchFd(int fd);
// Runs before every wait that would block: a host line sends what it still
// holds, so that the door's last bytes do not wait for a timer.
void SetIdleHook(void (*hook)());
// Tests and the fake clock: when set, IdleWait never blocks.
void SetIdleBlocking(bool on);
bool IdleBlocking();

}  // namespace host
