// The I/O port bus: which device answers which port. A port's entry holds
// its device's functions themselves, so an access is a lookup and a call. An
// interrupt that an access raises is taken when the access is over.
#include <utility>
#include <vector>

#include "pc/bus/internal.h"

namespace bus {

namespace {

// Written on the main line only, as every access is made there. Made at
// compile time: built at start-up, its 1.5 MB would be the door's start and
// its private memory many times over. On page boundaries, so that the
// entries of a chip at x8h (each 24 bytes) lie in one page.
alignas(4096) constinit PortDevice portTable[0x10000];

// What was ever mapped, so that a reset clears those entries only and the
// rest of the table is never touched (it stays unbacked zero pages).
std::vector<std::pair<uint16_t, uint16_t>> mappedRanges;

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
    if (!device.read) device.read = NothingRead;
    if (!device.write) device.write = NothingWritten;
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
        if (!IsPic(p)) portTable[p] = device;
    mappedRanges.emplace_back(first, count);
}

void UnmapPorts(uint16_t first, uint16_t count) {
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
        portTable[p] = PortDevice{};
}

// Around every device register function: interrupts wait until the
// outermost one has returned.
void EnterDevice() {
    ++detail::deviceDepth;
}
void LeaveDevice() {
    if (--detail::deviceDepth == 0 && detail::afterAccessWork) [[unlikely]]
        detail::AfterAccess();
}

uint8_t PortIn(uint16_t port) {
    const PortDevice& d = portTable[port];
    EnterDevice();
    uint8_t value = d.read ? d.read(d.state, port) : IsPic(port) ? PicPortIn(port) : 0xFF;
    LeaveDevice();
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    const PortDevice& d = portTable[port];
    EnterDevice();
    if (d.write)
        d.write(d.state, port, value);
    else if (IsPic(port))
        PicPortOut(port, value);
    LeaveDevice();
}

void ResetPorts() {
    for (auto [first, count] : mappedRanges)
        for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
            portTable[p] = PortDevice{};
    mappedRanges.clear();
}

}  // namespace bus
