// The records' layouts against the BBS's byte offsets.
#include <gtest/gtest.h>

#include "kit/core/helpers.h"
#include "kit/core/records.h"
#include "kit/core/startup.h"
#include "kit/core/string_table.h"

TEST(Records, SizesAreTheFileSizes) {
    EXPECT_EQ(sizeof(BbsConfigRecord), 10000u);
    EXPECT_EQ(sizeof(DoorInfoRecord), 1453u);
    EXPECT_EQ(sizeof(NodeStatusRecord), 106u);
}
