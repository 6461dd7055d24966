// The string table: STRS<lang>.<node> read once into the four blocks that
// StartDoor allocated, and handed out by number.
#include "kit/core/string_table.h"

#include <string>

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
    uint8_t result = 0;
    Str255 record;
    for (int n = 1; n <= StringCount; ++n) {
        int err = dos::ReadRecord(f, &record);
        if (err != 0 && n >= BlockFirst[3]) {
            // The last block is optional: older tables stop short of it.
            result = 1;
            break;
        }
        if (err != 0) {
            dos::Close(f);
            dos::RunError(err);
        }
        if (Str255* entry = Entry(n)) *entry = record;
    }
    dos::CheckIo(dos::Close(f));
    return result;
}

Str255 GetString(int16_t n) {
    if (n < 1 || n > StringCount) return "STRINGBASE ERROR! INDEX OUT OF RANGE!";
    const Str255* entry = Entry(n);
    if (entry == nullptr) return {};
    return entry->view();
}
