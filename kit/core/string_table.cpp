// The string table: STRS<lang>.<node> read once into the four blocks that
// StartDoor allocated, and handed out by number.
#include "kit/core/string_table.h"

#include <string>
#include <vector>

#include "kit/core/records.h"
#include "pc/dos/dos.h"

namespace {

constexpr int StringCount = 200;
// First text of each block.
constexpr int BlockFirst[StringBlockCount] = {1, 51, 100, 151};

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
    // One read for the whole table; a start-up of 200 reads was most of its time.
    std::vector<Str255> records(StringCount);
    size_t got = 0;
    int err = dos::ReadRecords(f, records.data(), records.size(), got);
    for (size_t n = 1; n <= got; ++n)
        if (Str255* entry = Entry(int(n))) *entry = records[n - 1];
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
