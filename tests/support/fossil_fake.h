// The one FOSSIL driver of the kit's tests, on INT 14h: it logs every call
// with the registers it was given and the fake clock's time, and answers as
// a small model of a modem. The caller's bytes are a script, each byte due
// at a time of the clock; what the kit sends is kept.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bus/bus.h"

struct ScriptedFossil {
    struct Call {
        bus::Registers regs;  // as the driver received them
        uint64_t atMs;
    };
    struct Key {
        uint64_t atMs;  // due from this time of the fake clock on
        uint8_t byte;
    };

    static inline std::vector<Call> calls;
    static inline bool present = true;  // answers 04h with 1954h
    static inline bool carrier = true;
    static inline bool dropCarrierOnDtr = false;  // the modem hangs up when DTR falls
    static inline bool dtr = true;
    static inline std::deque<Key> keys;  // the caller's bytes still to come
    static inline std::string sent;      // everything the kit sent
    static inline int flushes = 0;

    // A modem with carrier, DTR up, nothing typed, nothing logged; hooked to
    // INT 14h.
    static void Install();
    static void Remove();  // INT 14h unhooked

    // The caller types these bytes, due afterMs from now.
    static void CallerTypes(std::string_view bytes, uint64_t afterMs = 0);
    static bool KeyDue();
    // What the kit sent since the last call.
    static std::string TakeSent();
    // The function numbers of the calls, in order.
    static std::vector<uint8_t> Functions();
    // The INT 14h handler itself, for a test's own handler around it.
    static void Answer(bus::Registers& r);
};
