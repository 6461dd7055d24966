// The string table: block boundaries, short files, the out-of-range text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/records/records.h"
#include "kit/records/string_table.h"
#include "tests/support/kit_test.h"

namespace {

// Checks how LoadStringTable fills the kit's blocks from a file of 256-byte records and how
// GetString reads them back by number, 1 to 200. The load returns 0 for a full table, 1 when the
// file ends in the last block and 2 when there is no file; a file that ends earlier stops the
// program with 100. Memory must be allocated and the node and language set before a load.
const char* const OutOfRange = "STRINGBASE ERROR! INDEX OUT OF RANGE!";

std::vector<std::string> Texts(int count) {
    std::vector<std::string> texts;
    // Counts from 1 so that each text carries the number GetString takes, not its index in the
    // vector.
    for (int n = 1; n <= count; ++n)
        texts.push_back("text " + std::to_string(n));
    return texts;
}

class StringTableTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        tree.WriteConfig("1");
        // Set before LoadBbsConfig, which picks the configuration by this number; together with
        // the language it also names the string file. These steps stand in for a full StartDoor.
        NodeNumber = 1;
        LoadBbsConfig();
        DoorInfo.Language = 1;
        AllocKitMemory();
    }
};

TEST_F(StringTableTest, EveryTextFromItsRecordAcrossTheBlockBoundaries) {
    // Ten records more than the table holds: the surplus is ignored and the load still counts as
    // complete.
    tree.WriteStrings(Texts(210));
    EXPECT_EQ(LoadStringTable(), 0);
    for (int n : {1, 2, 49, 50, 51, 52, 98, 99, 100, 101, 149, 150, 151, 152, 199, 200})
        EXPECT_EQ(GetString(int16_t(n)).str(), "text " + std::to_string(n)) << n;
}

TEST_F(StringTableTest, NumbersOutsideTheTable) {
    tree.WriteStrings(Texts(200));
    LoadStringTable();
    for (int n : {0, -5, 201, -32768, 32767})
        EXPECT_EQ(GetString(int16_t(n)).str(), OutOfRange) << n;
}

TEST_F(StringTableTest, FileEndingInTheLastBlockLeavesTheRestEmpty) {
    tree.WriteStrings(Texts(160));
    EXPECT_EQ(LoadStringTable(), 1);
    EXPECT_EQ(GetString(160).str(), "text 160");
    EXPECT_EQ(GetString(161).str(), "");
    EXPECT_EQ(GetString(200).str(), "");

    // Ending right after text 150 still returns 1, whereas 120 texts are fatal.
    tree.WriteStrings(Texts(150));
    EXPECT_EQ(LoadStringTable(), 1);
    EXPECT_EQ(GetString(150).str(), "text 150");
}

TEST_F(StringTableTest, PartialLastRecordInTheLastBlockEndsQuietly) {
    tree.WriteStrings(Texts(170));
    std::string name = std::string(fixture::BbsTree::SystemDirPath) + "\\STRS1.1";
    // Leaves 43510 bytes: 169 whole records (43264 bytes) and 246 bytes of the 170th.
    tree.WriteFile(name, tree.ReadFile(name).substr(0, 170 * 256 - 10));
    EXPECT_EQ(LoadStringTable(), 1);
    EXPECT_EQ(GetString(169).str(), "text 169");
    EXPECT_EQ(GetString(170).str(), "");

    // Over a table already loaded the texts from the partial one on stay as
    // they were: nothing of the partial record reaches them.
    tree.WriteStrings(Texts(200));
    EXPECT_EQ(LoadStringTable(), 0);
    std::vector<std::string> changed = Texts(200);
    for (auto& text : changed)
        text = "new " + text;
    tree.WriteStrings(changed);
    tree.WriteFile(name, tree.ReadFile(name).substr(0, 170 * 256 - 10));
    EXPECT_EQ(LoadStringTable(), 1);
    EXPECT_EQ(GetString(169).str(), "new text 169");
    EXPECT_EQ(GetString(170).str(), "text 170");
    EXPECT_EQ(GetString(200).str(), "text 200");
}

TEST_F(StringTableTest, FileEndingBeforeTheLastBlockEndsTheProgram) {
    tree.WriteStrings(Texts(120));
    EXPECT_EQ(EndCode([] { LoadStringTable(); }), 100);
    // Texts read before the fatal end are already in the table.
    EXPECT_EQ(GetString(120).str(), "text 120");
    EXPECT_EQ(GetString(121).str(), "");
}

TEST_F(StringTableTest, MissingFileGivesTheOpenErrorAndEmptyTexts) {
    EXPECT_EQ(LoadStringTable(), 2);
    for (int n : {1, 100, 200})
        EXPECT_EQ(GetString(int16_t(n)).str(), "") << n;
}

TEST_F(StringTableTest, LengthByteZeroAndFull) {
    std::vector<fixture::Record> records(200, fixture::Record(256));
    // The length byte decides: with 0 the bytes after it do not count. The next record has the
    // longest text that fits, 255 bytes after the length.
    records[0].SetByte(0, 0).SetRaw(1, "ignored");
    records[1].SetByte(0, 255).SetRaw(1, std::string(255, 'z'));
    tree.WriteStringRecords(records);
    EXPECT_EQ(LoadStringTable(), 0);
    EXPECT_EQ(GetString(1).str(), "");
    EXPECT_EQ(GetString(2).str(), std::string(255, 'z'));
}

TEST_F(StringTableTest, LanguageAndNodeNameTheFile) {
    DoorInfo.Language = 2;
    NodeNumber = 5;
    std::vector<std::string> texts = Texts(200);
    tree.WriteStrings(texts, 1, "5");
    // The two files differ in this text alone, so it tells which one was loaded.
    texts[0] = "language two";
    tree.WriteStrings(texts, 2, "5");
    EXPECT_EQ(LoadStringTable(), 0);
    EXPECT_EQ(GetString(1).str(), "language two");
}

}  // namespace
