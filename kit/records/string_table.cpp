// The string table: STRS<lang>.<node> read once into the four blocks that
// StartDoor allocated, and handed out by number.
#include "kit/records/string_table.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kit/records/records.h"
#include "pc/dos/dos.h"

namespace {

constexpr int StringCount = 200;
// First text of each block.
constexpr int BlockFirst[StringBlockCount] = {1, 51, 100, 151};
constexpr size_t LargestBlock = size_t(std::max(
    {StringBlockEntries[0], StringBlockEntries[1], StringBlockEntries[2], StringBlockEntries[3]}));

Str255* Entry(int n) {
    int block = StringBlockCount - 1;
    while (n < BlockFirst[block])
        --block;
    if (KitRoot == nullptr || KitRoot->StringBlocks[block] == nullptr) return nullptr;
    return &KitRoot->StringBlocks[block][n - BlockFirst[block]];
}

}  // namespace

uint8_t LoadStringTable() {
    dos::File f;
    std::string name = BbsConfig.SystemDir.str() + "\\STRS" + std::to_string(DoorInfo.Language) +
                       "." + std::to_string(NodeNumber);
    if (int err = dos::OpenRecord(f, name, sizeof(Str255))) return uint8_t(err);
    // Straight into the blocks, whole records only, so that a partial last
    // record leaves its entry as it was; a copy through a buffer of its own
    // was a good share of the start-up's page faults.
    size_t whole = 0;
    int err = dos::FileSize(f, whole);
    size_t got = 0;
    std::unique_ptr<Str255[]> unkept;  // a block that was never allocated
    for (int b = 0; b < StringBlockCount && err == 0 && got < whole; ++b) {
        size_t want = std::min(size_t(StringBlockEntries[b]), whole - got);
        Str255* into = Entry(BlockFirst[b]);
        if (into == nullptr) {
            if (!unkept) unkept = std::make_unique<Str255[]>(LargestBlock);
            into = unkept.get();
        }
        size_t n = 0;
        err = dos::ReadRecords(f, into, want, n);
        got += n;
        if (n < want) break;
    }
    // The last block is optional: older tables stop short of it.
    if (err != 0 || got < size_t(BlockFirst[3] - 1)) {
        dos::Close(f);
        dos::RunError(err != 0 ? err : dos::ErrShortRead);
    }
    dos::CheckIo(dos::Close(f));
    return got < size_t(StringCount) ? 1 : 0;
}

Str255 GetString(int16_t n) {
    if (n < 1 || n > StringCount) return "STRINGBASE ERROR! INDEX OUT OF RANGE!";
    const Str255* entry = Entry(n);
    if (entry == nullptr) return {};
    return entry->view();
}
