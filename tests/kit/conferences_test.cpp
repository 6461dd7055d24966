// Conference lookups in CONFCFG.<node>, the caller's .NFO list and
// CONFDATA.<node>: the column reader, the word reader, and missing files.
#include "kit/records/conferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/records/records.h"
#include "tests/support/kit_test.h"

namespace {

using fixture::ConferenceLine;

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Writes small conference files into the test's BBS tree and checks what the lookups make of them:
// a name, a directory, a position in the caller's list and a file directory number. ConfName finds
// its file by DoorInfo.Node and ConfDir by NodeNumber, so SetUp gives both the value 1 and one
// file serves both. MaxFileDir goes on from a conference's directory to the data file there. A
// missing file gives an empty text from ConfDir, while the other lookups end the program with an
// exit code.
class ConferencesTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        BbsConfig.SystemDir = fixture::BbsTree::SystemDirPath;
        BbsConfig.ConfInfoDir = fixture::BbsTree::ConfDir;
        DoorInfo.Node = 1;
        DoorInfo.ConfAccess = "A";
        NodeNumber = 1;
    }
};

// ConfName reads fixed columns and ConfDir reads words, so one line can satisfy one and fail the
// other. In the columns the number ends at 16 and the name takes 20 to 39, with underscores shown
// as blanks. The 3 stands at column 14, which the column reader takes as 0, so that name turns up
// under conference 0 while the directory is found under 3.
TEST_F(ConferencesTest, NamesAndDirectoriesOfTheConfigLines) {
    tree.WriteConfCfg({
        ";CONFERENCE     1   Commented C:\\WRONG",
        "CONFERENCE     1   Main_Board C:\\CONF\\MAIN",
        "CONFERENCE     2   Files C:\\CONF\\FILES",
        // Left-aligned number: no number for the columns, still the word.
        "CONFERENCE   3     Left_Aligned C:\\CONF\\LEFT",
        "CONFERENCE    05   Five C:\\CONF\\FIVE",
        "CONFERENCE     6   A_name_longer_than_twenty C:\\CONF\\LONG",
        "CONFERENCE     7   Nodir",
        "CONFERENCE     8",
        "conference     9   Small C:\\CONF\\SMALL",
        "",
        "CONFERENCE    10   After_The_End C:\\CONF\\AFTER",
    });
    struct Case {
        uint8_t conference;
        const char* name;
        const char* dir;
    };
    const Case cases[] = {
        {1, "Main Board", "C:\\CONF\\MAIN"},
        {2, "Files", "C:\\CONF\\FILES"},
        {3, "", "C:\\CONF\\LEFT"},
        {0, "Left Aligned", ""},
        {5, "Five", ""},  // the words want "5", not "05"
        {6, "A name longer than t", "C:\\CONF\\LONG"},
        {7, "Nodir", ""},
        {8, "", ""},
        {9, "", "C:\\CONF\\SMALL"},  // the columns want capitals
        {10, "", ""},                // an empty line ends the file
        {11, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConfName(c.conference), c.name) << int(c.conference);
        EXPECT_EQ(ConfDir(c.conference), c.dir) << int(c.conference);
    }
}

TEST_F(ConferencesTest, ConfigFileWithAndWithoutTheBackslash) {
    // Without a CONFCFG.1 below the system directory, the directory and the
    // name are joined as they stand, as the BBS's own readers join them.
    BbsConfig.SystemDir = "C:\\VELDAN\\SYSTEM\\NODE1";
    tree.WriteTextFile("C:\\VELDAN\\SYSTEM\\NODE1CONFCFG.1",
                       {ConferenceLine(1, "Joined", "C:\\CONF\\JOINED")});
    EXPECT_EQ(ConfName(1), "Joined");
    EXPECT_EQ(ConfDir(1), "C:\\CONF\\JOINED");

    // The joined file still exists, so this also shows that the path with the backslash is
    // preferred once its file is there.
    tree.WriteTextFile("C:\\VELDAN\\SYSTEM\\NODE1\\CONFCFG.1",
                       {ConferenceLine(1, "Separated", "C:\\CONF\\SEPARATED")});
    EXPECT_EQ(ConfName(1), "Separated");
    EXPECT_EQ(ConfDir(1), "C:\\CONF\\SEPARATED");

    BbsConfig.SystemDir = "C:\\VELDAN\\SYSTEM\\";
    tree.WriteConfCfg({ConferenceLine(1, "Trailing", "C:\\CONF\\TRAILING")});
    EXPECT_EQ(ConfName(1), "Trailing");
}

TEST_F(ConferencesTest, NameReadsTheBbsNodeAndDirectoryTheCommandLineNode) {
    // With the two node numbers apart and conference 1 in both files, each result tells which file
    // was read.
    DoorInfo.Node = 2;
    tree.WriteConfCfg({ConferenceLine(1, "Node_Two", "C:\\TWO")}, "2");
    tree.WriteConfCfg({ConferenceLine(1, "Node_One", "C:\\ONE")}, "1");
    EXPECT_EQ(ConfName(1), "Node Two");
    EXPECT_EQ(ConfDir(1), "C:\\ONE");
}

// A missing file of a lookup gives its empty result, and the activity log
// names it once in the call; a file that is there but does not open as a
// text (a directory) still ends the program with its DOS error.
TEST_F(ConferencesTest, MissingFilesGiveEmptyResults) {
    BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
    std::filesystem::create_directories(tree.HostPath(fixture::BbsTree::DataDirPath));
    const std::string log = "C:\\VELDAN\\DATA\\LOG1.TXT";
    const std::string confCfg = std::string(fixture::BbsTree::SystemDirPath) + "\\CONFCFG.1";
    EXPECT_EQ(ConfDir(1), "");
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(ConfName(1), "");
        EXPECT_TRUE(ConfFileMissing());
        EXPECT_EQ(ConfIndex(0), -1);
        EXPECT_TRUE(ConfFileMissing());
        EXPECT_EQ(ConfIndex(4), -1);
        EXPECT_EQ(MaxFileDir(1), 0);  // \CONFDATA.1 in the root
        EXPECT_TRUE(ConfFileMissing());
    }
    std::string logged = tree.ReadFile(log);
    EXPECT_EQ(CountOf(logged, "Conference file " + confCfg + " is missing"), 1u) << logged;
    EXPECT_EQ(CountOf(logged, "Conference file C:\\VELDAN\\CONF\\A.NFO is missing"), 1u) << logged;
    EXPECT_EQ(CountOf(logged, "Conference file \\CONFDATA.1 is missing"), 1u) << logged;
    EXPECT_EQ(CountOf(logged, "\n"), 3u) << logged;

    BbsConfig.SystemDir = "C:\\NO\\SUCH";
    EXPECT_EQ(ConfDir(1), "");
    EXPECT_EQ(ConfName(1), "");
    EXPECT_TRUE(ConfFileMissing());

    std::filesystem::create_directories(tree.HostPath("C:\\VELDAN\\CONF\\A.NFO"));
    EXPECT_EQ(EndCode([] { ConfIndex(1); }), 5);
}

TEST_F(ConferencesTest, PositionInTheCallersList) {
    tree.WriteConfList("A", {
                                "; the caller's conferences",
                                "CONFERENCE 5",
                                "Conference 0",
                                "  conference 7 Seven",
                                "CONFERENCEX 8",
                                "CONFERENCE 3",
                                "CONFERENCE 3",
                                "",
                                "CONFERENCE 9",
                            });
    struct Case {
        uint8_t conference;
        int16_t index;
    };
    // The line for conference 0 takes no position: it stands between 5 and 7, yet these are 1 and
    // 2. Leading blanks and small letters are accepted, as 7 shows. A conference that is not found
    // gives -1, and so does 9, because the empty line above it ends the list.
    const Case cases[] = {{5, 1}, {7, 2}, {8, -1}, {3, 4}, {9, -1}, {0, 0}, {200, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ConfIndex(c.conference), c.index) << int(c.conference);
}

TEST_F(ConferencesTest, LastFileDirectory) {
    tree.WriteConfCfg({
        ConferenceLine(1, "Main", "C:\\CONF\\MAIN"),
        ConferenceLine(2, "Files", "C:\\CONF\\FILES"),
        ConferenceLine(3, "Big", "C:\\CONF\\BIG"),
        ConferenceLine(4, "Nodata", "C:\\CONF\\NODATA"),
        ConferenceLine(5, "Nodir", ""),
    });
    tree.WriteConfData("C:\\CONF\\MAIN", {"CONF_NAME Main", "CONF_FILEPATH 1", ";CONF_FILEPATH 9",
                                          "conf_filepath 4", "", "CONF_FILEPATH 2"});
    tree.WriteConfData("C:\\CONF\\FILES", {"CONF_NAME Files"});
    tree.WriteConfData("C:\\CONF\\BIG", {"CONF_FILEPATH 300"});
    EXPECT_EQ(MaxFileDir(1), 4);
    EXPECT_EQ(MaxFileDir(2), 0);
    EXPECT_EQ(MaxFileDir(3), 44);  // a byte keeps the low 8 bits
    EXPECT_FALSE(ConfFileMissing());
    EXPECT_EQ(MaxFileDir(4), 0);  // no such directory
    EXPECT_TRUE(ConfFileMissing());
    EXPECT_EQ(MaxFileDir(5), 0);  // \CONFDATA.1 in the root
    EXPECT_TRUE(ConfFileMissing());
}

}  // namespace
