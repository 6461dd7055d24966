// The BBS's records and the kit's root: the globals every part of the kit
// reads.
#include "kit/records/records.h"

#include <algorithm>
#include <limits>

#include "kit/records/helpers.h"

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

int32_t TimeLeftNow() {
    int64_t elapsed = SecondsUntil(DoorInfo.LogonTime, ClockText());
    // A logon time that is no clock time counts as all time used, never as a
    // wrap to plenty.
    int64_t left = static_cast<int64_t>(DoorState().TimeAllowed) - elapsed;
    return static_cast<int32_t>(std::max<int64_t>(left, std::numeric_limits<int32_t>::min()));
}

bool TimeUsedUp() {
    return DoorState().TimeWatch && TimeLeftNow() < 1;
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
