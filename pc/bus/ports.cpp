// The I/O port bus: which device answers which port. Lookups happen on every
// register access of the kit, so they are one atomic load and an indirect call;
// an interrupt that an access raises is taken when the access is over.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/bus/internal.h"

namespace bus {
namespace {

constexpr size_t MaxDevices = 1024;

// Slot 0 means unmapped. A slot, once published, is never rewritten until
// ResetPorts.
PortDevice devices[MaxDevices];
size_t deviceCount = 1;
std::atomic<uint16_t> portSlot[0x10000];
// What was ever mapped, so that a reset clears those slots only and the
// rest of the table is never touched (it stays unbacked zero pages).
std::vector<std::pair<uint16_t, uint16_t>> mappedRanges;
std::mutex mapLock;

bool SameDevice(const PortDevice& a, const PortDevice& b) {
    return a.state == b.state && a.read == b.read && a.write == b.write;
}

}  // namespace

void MapPorts(uint16_t first, uint16_t count, PortDevice device) {
    std::lock_guard<std::mutex> g(mapLock);
    size_t slot = 1;
    while (slot < deviceCount && !SameDevice(devices[slot], device))
        ++slot;
    if (slot == deviceCount) {
        if (deviceCount == MaxDevices) {
            std::fputs("bus: too many port devices\n", stderr);
            std::abort();
        }
        devices[deviceCount++] = device;
    }
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
        portSlot[p].store(static_cast<uint16_t>(slot), std::memory_order_release);
    mappedRanges.emplace_back(first, count);
}

void UnmapPorts(uint16_t first, uint16_t count) {
    std::lock_guard<std::mutex> g(mapLock);
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
        portSlot[p].store(0, std::memory_order_release);
}

uint8_t PortIn(uint16_t port) {
    EnterDevice();
    uint8_t value = 0xFF;
    if ((port & ~1) == 0x20) {
        value = PicPortIn(port);
    } else if (uint16_t slot = portSlot[port].load(std::memory_order_acquire)) {
        const PortDevice& d = devices[slot];
        if (d.read) value = d.read(d.state, port);
    }
    LeaveDevice();
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    EnterDevice();
    if ((port & ~1) == 0x20) {
        PicPortOut(port, value);
    } else if (uint16_t slot = portSlot[port].load(std::memory_order_acquire)) {
        const PortDevice& d = devices[slot];
        if (d.write) d.write(d.state, port, value);
    }
    LeaveDevice();
}

void ResetPorts() {
    std::lock_guard<std::mutex> g(mapLock);
    for (auto [first, count] : mappedRanges)
        for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p <= 0xFFFF; ++p)
            portSlot[p].store(0, std::memory_order_relaxed);
    mappedRanges.clear();
    for (size_t i = 1; i < deviceCount; ++i)
        devices[i] = PortDevice{};
    deviceCount = 1;
}

}  // namespace bus
