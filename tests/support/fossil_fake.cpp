/*
 * Plays a modem behind INT 14h so that a test can script a caller and inspect what was sent.
 * Answer logs each call and then serves it from static state, which all tests share and Install
 * resets. Typed bytes wait in a queue with a due time on the timer's clock, so a test has to
 * advance that clock before delayed bytes appear.
 */
#include "tests/support/fossil_fake.h"

#include "pc/bus/devices.h"
#include "pc/timer/timer.h"

void ScriptedFossil::Install() {
    calls.clear();
    present = true;
    carrier = true;
    dropCarrierOnDtr = false;
    dtr = true;
    keys.clear();
    sent.clear();
    flushes = 0;
    bus::SetSoftInt(0x14, &Answer);
}

void ScriptedFossil::Remove() {
    bus::SetSoftInt(0x14, nullptr);
}

void ScriptedFossil::CallerTypes(std::string_view bytes, uint64_t afterMs) {
    uint64_t at = timer::Milliseconds() + afterMs;
    for (char c : bytes)
        keys.push_back({at, static_cast<uint8_t>(c)});
}

bool ScriptedFossil::KeyDue() {
    // Looks only at the front: a byte queued later with an earlier time still waits its turn.
    return !keys.empty() && timer::Milliseconds() >= keys.front().atMs;
}

std::string ScriptedFossil::TakeSent() {
    std::string bytes;
    bytes.swap(sent);
    return bytes;
}

std::vector<uint8_t> ScriptedFossil::Functions() {
    std::vector<uint8_t> f;
    for (const Call& c : calls)
        f.push_back(c.regs.ah());
    return f;
}

void ScriptedFossil::Answer(bus::Registers& r) {
    // Logged before the switch, which overwrites AX with the answer.
    calls.push_back({r, timer::Milliseconds()});
    switch (r.ah()) {
        case 0x00:  // set line: answers the status
        case 0x03:
            r.ax = static_cast<uint16_t>(0x6008 | (carrier ? 0x80 : 0));
            break;
        case 0x01:
            sent.push_back(static_cast<char>(r.al()));
            r.ax = 0x6008;
            break;
        case 0x02:
            if (KeyDue()) {
                r.ax = keys.front().byte;
                keys.pop_front();
            } else {
                r.ax = 0x8000;  // timed out
            }
            break;
        case 0x04:
            // Without a driver AX stays as the caller set it.
            if (present) r.ax = 0x1954;
            break;
        case 0x06:
            dtr = r.al() != 0;
            if (!dtr && dropCarrierOnDtr) carrier = false;
            break;
        case 0x08:
            ++flushes;
            break;
        case 0x0C:
            // A peek: the byte stays queued until function 02h takes it.
            r.ax = KeyDue() ? keys.front().byte : 0xFFFF;
            break;
        default:
            break;
    }
}
