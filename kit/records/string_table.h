// The BBS's 200 numbered texts of the caller's language (STRS<lang>.<node>),
// held in the four blocks of KitRoot.
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"

// 0 when all 200 texts were read, the DOS error when the file does not open,
// 1 when it ended within texts 151 to 200.
uint8_t LoadStringTable();
// Text n (1 to 200); any other n gives "STRINGBASE ERROR! INDEX OUT OF RANGE!".
Str255 GetString(int16_t n);
