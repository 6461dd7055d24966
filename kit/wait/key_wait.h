// Every key the door reads, from the caller or the sysop, and the watch over
// the call while it waits.
#pragma once

#include <cstdint>

// The next key for line input and the prompts: a character, 13, or 0 for
// keys consumed here (cursor sequences, bells, the sysop's keys).
uint8_t WaitKey();
// True when the last WaitKey ended with the 13 that a sysop's chat gives
// when it ends, not with a key that was typed.
bool WaitEndedByChat();
// Polls both sides until one has a key; sets DoorState().KeySource.
uint8_t NextKey();
// One pass of the call watch; true when a local key waits.
bool CheckSession();
// Recomputes the caller's time left.
void CheckTimeLeft();
// Between two beeps of an event: the carrier is watched as in a key wait,
// a lost one ending the call from here. False when a local key waits: the
// beeps stop and the key wait that follows takes it (a sysop's Alt-H there
// ends the call at once).
bool WatchBetweenBeeps();
