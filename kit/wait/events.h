// The node's scheduled events (EVENTS.<node>): the next one is kept in
// DoorState and run at its minute by the call watch.
#pragma once

#include <cstdint>

// Low four bits of EventEntry.Kind: the event kind; the high bits as below.
enum : uint8_t {
    EventNone = 0,
    EventReset = 1,
    EventExitBbs = 2,
    EventRunDoor = 3,
    EventCdPlay = 4,
    EventCdStop = 5,
    EventType = 6,
    EventRun = 7,
    EventBeep = 8,
    EventLogoff = 9,
    EventKindMask = 0x0F,
    EventWhenIdle = 0x10,    // only while nobody is on line
    EventWhenOnline = 0x20,  // while a caller is on line
    EventOnHook = 0x40,
    EventOffHook = 0x80,
};

// Picks the nearest event after now that is neither the last one run nor
// one for the current minute; a missing file keeps NextEvent.
void LoadNextEvent();
// Does what a door can do of NextEvent and remembers it as LastEvent.
void RunEvent();
