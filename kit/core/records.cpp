// The BBS's records and the kit's root: the globals every part of the kit
// reads.
#include "kit/core/records.h"

BbsConfigRecord BbsConfig;
DoorInfoRecord DoorInfo;
KitRootRecord* KitRoot = nullptr;
uint8_t NodeNumber = 0;
bool QuickStart = false;

// Stands in for the state before StartDoor and after the end, so that a late
// caller reads zeros instead of following a null pointer.
static DoorStateRecord NoDoorState;

DoorStateRecord& DoorState() {
    if (KitRoot != nullptr && KitRoot->State != nullptr) return *KitRoot->State;
    return NoDoorState;
}

const ShortString<60>& LanguageTextDir() {
    int k = DoorInfo.Language;
    if (k < 1 || k > LanguageCount) k = 1;
    return BbsConfig.LanguageTextDirs[k - 1];
}

ShortString<30> ProtocolName(int k) {
    if (k < 1 || k > ProtocolNameCount) return {};
    return BbsConfig.ProtocolNames[k - 1];
}

void ResetRecordGlobals() {
    BbsConfig = BbsConfigRecord{};
    DoorInfo = DoorInfoRecord{};
    NoDoorState = DoorStateRecord{};
    NodeNumber = 0;
    QuickStart = false;
}
