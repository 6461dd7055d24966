// The I/O port bus: which device answers which port. Lookups happen on every
// register access of the kit, so a port's entry holds its device's functions
// themselves and the access is inline (bus_inline.h): a load and an
// indirect call. An interrupt that an access raises is taken when the access
// is over.
#include <mutex>
#include <utility>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/bus/internal.h"

namespace bus {

// Written on the main line only, as every access is made there. Made at
// compile time: built at start-up, its 2 MB were the door's start and its
// private memory many times over. On page boundaries, so that the entries of
// a chip at x8h (each 48 bytes) lie in one page.
alignas(4096) constinit PortDevice detail::portTable[0x10000];
unsigned long detail::latchedReads = 0;

namespace {

// What was ever mapped, so that a reset clears those entries only and the
// rest of the table is never touched (it stays unbacked zero pages).
std::vector<std::pair<uint16_t, uint16_t>> mappedRanges;
std::mutex mapLock;

bool IsPic(uint32_t port) {
    return (port & ~1u) == 0x20;
}

// A device may leave out either side: that side behaves as an empty port.
uint8_t NothingRead(void*, uint16_t) {
    return 0xFF;
}
void NothingWritten(void*, uint16_t, uint8_t) {}

}  // namespace

void MapPorts(uint16_t first, uint16_t count, PortDevice device) {
    std::lock_guard<std::mutex> g(mapLock);
    if (!device.read) device.read = NothingRead;
    if (!device.write) device.write = NothingWritten;
    device.latch = nullptr;
    device.latchLeft = nullptr;
    device.store = nullptr;
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
        if (!IsPic(p)) detail::portTable[p] = device;
    mappedRanges.emplace_back(first, count);
}

void UnmapPorts(uint16_t first, uint16_t count) {
    std::lock_guard<std::mutex> g(mapLock);
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
        detail::portTable[p] = PortDevice{};
}

void LatchPort(uint16_t port, const void* state, const uint8_t* value, unsigned* left) {
    PortDevice& d = detail::portTable[port];
    if (!d.read || d.state != state) return;
    d.latch = value;
    d.latchLeft = value ? left : nullptr;
}

void LatchStore(uint16_t port, const void* state, const StoreLatch* store) {
    PortDevice& d = detail::portTable[port];
    if (d.write && d.state == state) d.store = store;
}

unsigned long LatchedReads() {
    return detail::latchedReads;
}

uint8_t detail::UnmappedIn(uint16_t port) {
    return IsPic(port) ? PicPortIn(port) : 0xFF;
}

void detail::UnmappedOut(uint16_t port, uint8_t value) {
    if (IsPic(port)) PicPortOut(port, value);
}

void ResetPorts() {
    std::lock_guard<std::mutex> g(mapLock);
    for (auto [first, count] : mappedRanges)
        for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
            detail::portTable[p] = PortDevice{};
    mappedRanges.clear();
}

}  // namespace bus
