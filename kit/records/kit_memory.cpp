// The kit's heap state: the root, DoorState and the string-table blocks,
// allocated at start-up and given back at the end of the run.
#include <cstring>

#include "kit/records/conferences.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"

void ResetRecordGlobals();

static size_t BlockBytes(int block) {
    return static_cast<size_t>(StringBlockEntries[block]) * sizeof(Str255);
}

void AllocKitMemory() {
    KitRoot = static_cast<KitRootRecord*>(dos::GetMem(sizeof(KitRootRecord)));
    std::memset(static_cast<void*>(KitRoot), 0, sizeof(KitRootRecord));
    KitRoot->State = static_cast<DoorStateRecord*>(dos::GetMem(sizeof(DoorStateRecord)));
    std::memset(static_cast<void*>(KitRoot->State), 0, sizeof(DoorStateRecord));
    for (int b = 0; b < StringBlockCount; ++b) {
        KitRoot->StringBlocks[b] = static_cast<Str255*>(dos::GetMem(BlockBytes(b)));
        std::memset(static_cast<void*>(KitRoot->StringBlocks[b]), 0, BlockBytes(b));
    }
}

void FreeStringBlocks() {
    if (KitRoot == nullptr) return;
    for (int b = 0; b < StringBlockCount; ++b) {
        if (KitRoot->StringBlocks[b] == nullptr) continue;
        dos::FreeMem(KitRoot->StringBlocks[b], BlockBytes(b));
        KitRoot->StringBlocks[b] = nullptr;
    }
}

void FreeDoorState() {
    if (KitRoot == nullptr || KitRoot->State == nullptr) return;
    dos::FreeMem(KitRoot->State, sizeof(DoorStateRecord));
    KitRoot->State = nullptr;
}

void FreeKitRoot() {
    if (KitRoot == nullptr) return;
    dos::FreeMem(KitRoot, sizeof(KitRootRecord));
    KitRoot = nullptr;
}

// The blocks stay with the DOS heap, which dos::Reset wipes: a test that reset
// the heap first must not have them freed a second time.
void ResetRecords() {
    KitRoot = nullptr;
    ResetRecordGlobals();
    ResetConferences();
}
