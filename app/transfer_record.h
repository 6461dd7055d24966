// One entry of the BBS's transfer logs UPLOAD.DAT and DOWNLOAD.DAT in DataDir:
// both logs are plain runs of these 151-byte records, oldest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/records/record_fields.h"
#include "kit/records/short_string.h"

struct TransferRecord {
    ShortString<60> StoredPath;  // the file as the BBS stored it, with its directory
    ShortString<8> Date;         // shown in the Date column
    ShortString<8> Time;         // hh:mm:ss; the first five are shown
    ShortString<30> UserName;
    ShortString<30> Location;
    Le32 Conference;
    uint8_t Unused[4];
    LeS16 Cps;  // 0 marks a local transfer
};

static_assert(offsetof(TransferRecord, StoredPath) == 0);
static_assert(offsetof(TransferRecord, Date) == 61);
static_assert(offsetof(TransferRecord, Time) == 70);
static_assert(offsetof(TransferRecord, UserName) == 79);
static_assert(offsetof(TransferRecord, Location) == 110);
static_assert(offsetof(TransferRecord, Conference) == 141);
static_assert(offsetof(TransferRecord, Cps) == 149);
static_assert(sizeof(TransferRecord) == 151);

// The record's fields by name, for the sysop's records command.
extern const RecordLayout TransferLayout;

constexpr size_t FileNameLength = 12;

// The file name of a record: what follows the last backslash that stands
// before the final character, at most 12 characters. A path without such a
// backslash is taken as a bare file name, so its first 12 characters count.
// The view points into the record and never past its stored text.
std::string_view TransferFileName(const TransferRecord& record);
