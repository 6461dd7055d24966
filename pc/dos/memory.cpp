// The program's heap: a fixed size as under DOS, so that running out of
// memory is the same run-time error it was there.
#include <cstdlib>
#include <unordered_map>

#include "pc/dos/dos.h"
#include "pc/dos/internal.h"

namespace dos {
namespace {

// The DOS heap handed out blocks in units of 8 bytes.
constexpr size_t Granule = 8;

size_t heapSize = DefaultHeapSize;
size_t heapUsed = 0;
std::unordered_map<void*, size_t> blocks;  // block -> bytes it takes from the heap

size_t Taken(size_t size) {
    return (size + Granule - 1) / Granule * Granule;
}

}  // namespace

void* GetMem(size_t size) {
    size_t taken = Taken(size);
    if (taken < size || taken > MemAvail()) RunError(ErrOutOfMemory);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) RunError(ErrOutOfMemory);
    blocks[block] = taken;
    heapUsed += taken;
    return block;
}

void FreeMem(void* block, size_t /*size*/) {
    if (block == nullptr) return;
    auto it = blocks.find(block);
    if (it == blocks.end()) RunError(ErrInvalidPointer);
    heapUsed -= it->second;
    blocks.erase(it);
    std::free(block);
}

size_t MemAvail() {
    return heapUsed >= heapSize ? 0 : heapSize - heapUsed;
}

void SetHeapSize(size_t bytes) {
    heapSize = bytes;
}

namespace internal {

void ResetMemory() {
    for (auto& [block, taken] : blocks)
        std::free(block);
    blocks.clear();
    heapUsed = 0;
    heapSize = DefaultHeapSize;
}

}  // namespace internal
}  // namespace dos
