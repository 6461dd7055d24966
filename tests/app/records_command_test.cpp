// The sysop's record files: every field the tables name lies where the
// BBS's documented offsets put it (the fixture writes them from its own
// offsets), set changes only what it is asked to and refuses a bad name or
// value with the good ones, and the file is replaced whole or left alone.
#include "app/records_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/transfer_record.h"
#include "tests/support/kit_test.h"
#include "tools/fixture/fixture.h"

namespace {

namespace config = fixture::config;
namespace door = fixture::door;
namespace node = fixture::node;

// Exit code and captured streams of one run, for checks on what was listed and what was refused.
struct ToolRun {
    int code;
    std::string out, err;
};

// Calls the command in process with its output captured. Standard output is fetched before the
// return, and both captures are closed before the next run opens its own.
ToolRun Records(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = RecordsCommand(args);
    std::string out = testing::internal::GetCapturedStdout();
    return {code, out, testing::internal::GetCapturedStderr()};
}

// Looks a field up by name and formats it as show does. FindField also fills in entry, the place
// within a repeated field, which FieldValue needs. An unknown name gives a text that matches no
// expected value, so the check fails with the name in it instead of following a null pointer.
std::string Value(const RecordLayout& layout, const fixture::Record& record,
                  const std::string& name) {
    int entry = 0;
    const RecordField* field = FindField(layout, name, entry);
    if (field == nullptr) return "<no field " + name + ">";
    return FieldValue(*field, entry, record.bytes.data());
}

// An unknown name gives the largest size_t, which no field's offset can equal, so the comparison
// fails plainly.
size_t Offset(const RecordLayout& layout, const std::string& name) {
    int entry = 0;
    const RecordField* field = FindField(layout, name, entry);
    return field == nullptr ? size_t(-1) : FieldOffset(*field, entry);
}

// Fields of each kind, written at the fixture's offsets and read back by
// name through the kit's tables.
TEST(RecordFields, EachFieldIsReadAtItsDocumentedOffset) {
    // The values are chosen to show how each field is read: Parity as a character, BlankerDelay as
    // a signed word. The -5 is below what set accepts, yet it must still be shown as it stands.
    fixture::Record c(config::Size);
    c.SetText(config::BoardName, config::BoardNameCap, "Lantern Point BBS")
        .SetText(config::NodeFileDir, config::NodeFileDirCap, "C:\\VELDAN\\NODE1")
        .SetText(config::DataDir, config::DataDirCap, "C:\\DATA")
        .SetByte(config::ComDriver, 2)
        .SetByte(config::ComPort, 3)
        .SetLe32(config::ComSpeed, 38400)
        .SetByte(config::Parity, 'E')
        .SetLe16(config::BlankerDelay, -5)
        .SetText(config::SysopMacro(20), config::SysopMacroCap, "last macro")
        .SetText(config::ProtocolName(1), config::ProtocolNameCap, "Zmodem")
        .SetText(config::LanguageTextDir(5), config::LanguageTextDirCap, "C:\\TEXT5")
        .SetByte(config::RingAlert, 1);
    // Node 225 shows that the byte is read unsigned, as a signed read would give -31. The half in
    // UploadBytes has an exact double, so it can be compared as text.
    fixture::Record d(door::Size);
    d.SetText(door::UserName, door::UserNameCap, "Marten Holloway")
        .SetF64(door::UploadBytes, 6843000.5)
        .SetLe32(door::TimeLeft, -60)
        .SetText(door::Emulation, door::EmulationCap, "ANS")
        .SetByte(door::Node, 225)
        .SetByte(door::PassOnByte, 7);
    fixture::Record n(node::Size);
    // 70000 does not fit in 16 bits: a field read as a word would show 4464.
    n.SetByte(node::Status, 17).SetLe32(node::ConfNumber, 70000);
    n.SetText(node::Activity, 20, "chatting");

    // Each row ties a name to the fixture's offset and to the text shown for it. The rows hold
    // references, so the records above must outlive the table. The name comport is in lower case
    // on purpose, since the lookup ignores case.
    struct Case {
        const RecordLayout& layout;
        const fixture::Record& record;
        const char* name;
        size_t offset;
        const char* value;
    } cases[] = {
        {BbsConfigLayout, c, "BoardName", config::BoardName, "\"Lantern Point BBS\""},
        {BbsConfigLayout, c, "NodeFileDir", config::NodeFileDir, "\"C:\\VELDAN\\NODE1\""},
        {BbsConfigLayout, c, "DataDir", config::DataDir, "\"C:\\DATA\""},
        {BbsConfigLayout, c, "ComDriver", config::ComDriver, "2"},
        {BbsConfigLayout, c, "comport", config::ComPort, "3"},
        {BbsConfigLayout, c, "ComSpeed", config::ComSpeed, "38400"},
        {BbsConfigLayout, c, "Parity", config::Parity, "'E'"},
        {BbsConfigLayout, c, "BlankerDelay", config::BlankerDelay, "-5"},
        {BbsConfigLayout, c, "SysopMacros[20]", config::SysopMacro(20), "\"last macro\""},
        {BbsConfigLayout, c, "ProtocolNames[1]", config::ProtocolName(1), "\"Zmodem\""},
        {BbsConfigLayout, c, "LanguageTextDirs[5]", config::LanguageTextDir(5), "\"C:\\TEXT5\""},
        {BbsConfigLayout, c, "RingAlert", config::RingAlert, "1"},
        {DoorInfoLayout, d, "UserName", door::UserName, "\"Marten Holloway\""},
        {DoorInfoLayout, d, "UploadBytes", door::UploadBytes, "6843000.5"},
        {DoorInfoLayout, d, "TimeLeft", door::TimeLeft, "-60"},
        {DoorInfoLayout, d, "Emulation", door::Emulation, "\"ANS\""},
        {DoorInfoLayout, d, "Node", door::Node, "225"},
        {DoorInfoLayout, d, "PassOnByte", door::PassOnByte, "7"},
        {NodeStatusLayout, n, "Status", node::Status, "17"},
        {NodeStatusLayout, n, "Activity", node::Activity, "\"chatting\""},
        {NodeStatusLayout, n, "ConfNumber", node::ConfNumber, "70000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The offset is checked beside the value, because a wrong offset could still happen to
        // show the right value, above all a small number.
        EXPECT_EQ(Offset(k.layout, k.name), k.offset);
        EXPECT_EQ(Value(k.layout, k.record, k.name), k.value);
    }
    // The transfer record is built whole by the fixture instead of field by field; the Cps of -3
    // shows that the speed is signed.
    fixture::Record t = fixture::TransferRecordBytes(
        {"C:\\FILES\\DEMO.ZIP", "03-07-96", "12:34:56", "Ada", "Harrow", 12, -3});
    EXPECT_EQ(Value(TransferLayout, t, "StoredPath"), "\"C:\\FILES\\DEMO.ZIP\"");
    EXPECT_EQ(Value(TransferLayout, t, "Time"), "\"12:34:56\"");
    EXPECT_EQ(Value(TransferLayout, t, "Conference"), "12");
    EXPECT_EQ(Value(TransferLayout, t, "Cps"), "-3");
}

TEST(RecordFields, NamesThatAreNoField) {
    // A repeated field needs an index, and the macros run from 1 to 20, so none, 0 and 21 all
    // fail. So do an index on a single field, one that is no number, one left open, and an empty
    // name.
    for (const char* name : {"Bogus", "SysopMacros", "SysopMacros[0]", "SysopMacros[21]",
                             "BoardName[1]", "SysopMacros[x]", "SysopMacros[1", ""}) {
        int entry = 0;
        EXPECT_EQ(FindField(BbsConfigLayout, name, entry), nullptr) << name;
    }
    // The list of names gives a repeated field once with its range, not once for each entry.
    EXPECT_NE(FieldNames(BbsConfigLayout).find("SysopMacros[1-20]"), std::string::npos);
}

// A text field as show gives it and set takes it: CP437 as UTF-8, control
// bytes and an escape-like backslash as \xNN, a length byte above the field
// read as the field; and what show gave, set takes back to the same bytes.
TEST(RecordFields, TextsRoundTripThroughShowAndSet) {
    // Byte 94 hex is an o with umlaut in CP437 and comes out as the UTF-8 pair C3 B6. A backslash
    // stays as it is unless an x follows: C:\x41 would be read back as C:A, so its backslash is
    // shown as \x5C. A quote is escaped because quotes enclose the shown text.
    struct Case {
        std::string bytes;  // CP437
        std::string shown;
    } cases[] = {
        {"C:\\VELDAN\\NODE1", "\"C:\\VELDAN\\NODE1\""},
        {"J\x94rg", "\"J\xC3\xB6rg\""},
        {"a\x01"
         "b",
         "\"a\\x01b\""},
        {"say \"hi\"", "\"say \\x22hi\\x22\""},
        {"C:\\x41", "\"C:\\x5Cx41\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shown);
        int entry = 0;
        const RecordField* field = FindField(BbsConfigLayout, "HangupText", entry);
        ASSERT_NE(field, nullptr);
        fixture::Record c(config::Size);
        c.SetText(config::HangupText, config::HangupTextCap, k.bytes);
        std::string shown = FieldValue(*field, entry, c.bytes.data());
        EXPECT_EQ(shown, k.shown);
        // The way back starts from an empty record, so comparing all the bytes covers the length
        // byte and the neighbouring fields as well as the text.
        fixture::Record back(config::Size);
        std::string problem, note;
        // The enclosing quotes belong to what show prints, not to the value, so the first and last
        // character are cut off before set gets it.
        ASSERT_TRUE(SetField(*field, entry, back.bytes.data(), shown.substr(1, shown.size() - 2),
                             problem, note));
        EXPECT_EQ(back.Data(), c.Data());
    }
    fixture::Record c(config::Size);
    // The length byte claims 200 characters where the field has room for 3. The reading stops at
    // the field's end and the note tells of the odd length.
    c.SetByte(config::UartVector, 200).SetRaw(config::UartVector + 1, "123");
    EXPECT_EQ(Value(BbsConfigLayout, c, "UartVector"), "\"123\" (length byte 200, read as 3)");
}

TEST(RecordFields, SetStoresInRangeAndRefusesTheRest) {
    // Numbers are taken in decimal or in hex after 0x or $, so 0x10 is stored as 16. The limits
    // are tried from both sides: 2147483648 is one too many for ComSpeed. Parity takes a character
    // or its code, 78 being N. A text that is too long is not refused but cut, here to 30
    // characters.
    struct Case {
        const char* field;
        const char* value;
        bool ok;
        const char* said;  // shown value once stored, or a part of the problem
    } cases[] = {
        {"ComSpeed", "38400", true, "38400"},
        {"ComSpeed", "0", true, "0"},
        {"ComSpeed", "-1", false, "expected 0 to 2147483647"},
        {"ComSpeed", "2147483648", false, "expected 0 to 2147483647"},
        {"ComSpeed", "12ab", false, "expected 0 to 2147483647"},
        {"ComSpeed", "", false, "expected"},
        {"ComPort", "0x10", true, "16"},
        {"ComPort", "256", false, "expected 0 to 255"},
        {"ComDriver", "3", true, "3"},
        {"DataBits", "9", false, "expected 5 to 8"},
        {"BlankerDelay", "$7FFF", true, "32767"},
        {"BlankerDelay", "-1", false, "expected 0 to 32767"},
        {"UseSxdoor", "yes", true, "1"},
        {"UseSxdoor", "OFF", true, "0"},
        {"UseSxdoor", "maybe", false, "0 or 1 (yes or no)"},
        {"Parity", "O", true, "'O'"},
        {"Parity", "78", true, "'N'"},
        {"Parity", "EO", false, "one character"},
        {"BoardName", "A board whose name is longer than thirty", true,
         "\"A board whose name is longer t\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.field) + "=" + k.value);
        int entry = 0;
        const RecordField* field = FindField(BbsConfigLayout, k.field, entry);
        ASSERT_NE(field, nullptr);
        fixture::Record c(config::Size);
        // Kept to show that a refused value leaves the whole record as it was, not just the field
        // it was meant for.
        std::vector<uint8_t> before = c.bytes;
        std::string problem, note;
        bool ok = SetField(*field, entry, c.bytes.data(), k.value, problem, note);
        ASSERT_EQ(ok, k.ok) << problem;
        if (ok) {
            // The stored value is read back through FieldValue, so 0x10 and yes are compared in
            // the form show gives them, 16 and 1.
            EXPECT_EQ(FieldValue(*field, entry, c.bytes.data()), k.said);
        } else {
            EXPECT_NE(problem.find(k.said), std::string::npos) << problem;
            EXPECT_EQ(c.bytes, before) << "a refused value changed the record";
        }
    }
    fixture::Record d(door::Size);
    int entry = 0;
    const RecordField* bytes = FindField(DoorInfoLayout, "DownloadBytes", entry);
    std::string problem, note;
    // A floating-point field takes an exponent but is shown without one: 1.5e6 comes back as
    // 1500000.
    ASSERT_TRUE(SetField(*bytes, entry, d.bytes.data(), "1.5e6", problem, note));
    EXPECT_EQ(Value(DoorInfoLayout, d, "DownloadBytes"), "1500000");
    EXPECT_FALSE(SetField(*bytes, entry, d.bytes.data(), "lots", problem, note));
}

class RecordsCommandTest : public KitTest {};

TEST_F(RecordsCommandTest, ShowListsFieldsWithOffsetsByHostOrDosPath) {
    tree.config.SetLe32(config::ComSpeed, 19200);
    tree.WriteConfig("7");
    std::string host = tree.HostPath("C:\\VELDAN\\CONFIG.7");
    // The same file is named once by its host path and once by its DOS path, and both must give
    // the same listing.
    for (const std::string& path : {host, std::string("C:\\VELDAN\\CONFIG.7")}) {
        SCOPED_TRACE(path);
        ToolRun run = Records({"show", path});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("BbsConfig"), std::string::npos);
        // Offsets are written out as numbers here, right-aligned in seven columns. The macros lie
        // 66 bytes apart: entry 20 starts at 2313 + 19 * 66 = 3567.
        EXPECT_NE(run.out.find("    858  ComSpeed"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("19200"), std::string::npos);
        EXPECT_NE(run.out.find("   2313  SysopMacros[1]"), std::string::npos);
        EXPECT_NE(run.out.find("   3567  SysopMacros[20]"), std::string::npos);
    }
    tree.WriteTransfers("DOWNLOAD.DAT",
                        {{"C:\\F\\ONE.ZIP", "01-01-96", "10:00:00", "A", "B", 1, 5},
                         {"C:\\F\\TWO.ZIP", "01-02-96", "11:00:00", "C", "D", 2, 6}});
    // Records are counted from 1, so 2 picks the last of the two, and nothing of the first may be
    // listed.
    ToolRun run = Records({"show", "C:\\VELDAN\\DATA\\DOWNLOAD.DAT", "--record", "2"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("record 2 of 2"), std::string::npos);
    EXPECT_NE(run.out.find("    151  StoredPath"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TWO.ZIP"), std::string::npos);
    EXPECT_EQ(run.out.find("ONE.ZIP"), std::string::npos);
}

TEST_F(RecordsCommandTest, SetReplacesTheFileAndKeepsEveryOtherByte) {
    // Bytes outside the three fields that are set, which must come through the replacement
    // unchanged.
    tree.config.SetRaw(5000, "BBS's own bytes");
    tree.WriteConfig();
    std::string path = tree.HostPath("C:\\VELDAN\\CONFIG.1");
    // The file is made eight bytes longer than its record. Set must write this tail back too,
    // which the comparison of sizes and the one of whole contents both check.
    std::string before = tree.ReadFile("C:\\VELDAN\\CONFIG.1") + "trailing";
    fixture::WriteHostFile(path, before);
    ToolRun run =
        Records({"set", path, "ComDriver=2", "ComSpeed=38400", "ProtocolNames[2]=Ymodem"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("ComSpeed = 38400"), std::string::npos) << run.out;
    std::string after = tree.ReadFile("C:\\VELDAN\\CONFIG.1");
    ASSERT_EQ(after.size(), before.size());
    // Built from the lengthened bytes, so the tail is part of what is expected.
    fixture::Record expected = fixture::ReadRecordBytes(before);
    expected.SetByte(config::ComDriver, 2).SetLe32(config::ComSpeed, 38400);
    expected.SetText(config::ProtocolName(2), config::ProtocolNameCap, "Ymodem");
    EXPECT_EQ(after, expected.Data());
    // Nothing beside it is left behind.
    size_t files = 0;
    // Only plain files directly in this folder count, each adding 1. CONFIG.1 is the one expected;
    // a temporary or backup file left there would make it 2.
    for (const auto& e : std::filesystem::directory_iterator(tree.HostPath("C:\\VELDAN")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(RecordsCommandTest, RefusalsNameTheGoodOnesAndLeaveTheFile) {
    tree.WriteConfig();
    tree.WriteTransfers("UPLOAD.DAT", {{"C:\\F\\ONE.ZIP", "01-01-96", "10:00:00", "A", "B", 1, 5}});
    // Fifty bytes are too few for a node record, so this file is known by its name but refused for
    // its size.
    fixture::WriteHostFile(tree.HostPath("C:\\VELDAN\\NODE\\NODE.1"), std::string(50, 'x'));
    std::string config = tree.HostPath("C:\\VELDAN\\CONFIG.1");
    std::string before = tree.ReadFile("C:\\VELDAN\\CONFIG.1");
    // The first two rows put a good assignment before a bad one: the good one must not reach the
    // file either. A transfer log needs a record number for set, while a CONFIG refuses one.
    // ODD.BIN has a name that tells no layout, so the refusal asks for --as.
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"set", config, "ComSpeed=38400", "Nonsense=1"}, "the fields are BoardName, SysopName"},
        {{"set", config, "ComSpeed=38400", "DataBits=3"}, "expected 5 to 8"},
        {{"set", config, "ComSpeed"}, "expected FIELD=VALUE"},
        {{"set", config}, "FIELD=VALUE"},
        {{"set", "C:\\VELDAN\\DATA\\UPLOAD.DAT", "Cps=1"}, "--record N"},
        {{"show", "C:\\VELDAN\\DATA\\UPLOAD.DAT", "--record", "2"}, "holds 1 records"},
        {{"show", config, "--record", "1"}, "--record is for a transfer log"},
        {{"show", tree.HostPath("C:\\VELDAN\\NODE\\NODE.1")}, "less than one NodeStatus record"},
        {{"show", tree.HostPath("C:\\VELDAN\\NODE\\NODE.9")}, "No such file"},
        {{"show", tree.HostPath("C:\\VELDAN\\NODE"), "--as", "node"}, "not a plain file"},
        {{"show", tree.HostPath("C:\\VELDAN\\SYSTEM\\ODD.BIN")}, "--as config, door"},
        {{"show", config, "--as", "thing"}, "expected config, door, node or transfer"},
        {{"show", "D:\\VELDAN\\CONFIG.1"}, "DOS_DRIVE_D="},
    };
    // The table holds only the path, so it is enough that the file is there before the loop runs.
    fixture::WriteHostFile(tree.HostPath("C:\\VELDAN\\SYSTEM\\ODD.BIN"), std::string(10000, 0));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args.back());
        ToolRun run = Records(k.args);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(k.said), std::string::npos) << run.err;
        // Compared after each row, so a change is reported under the arguments that made it.
        EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\CONFIG.1"), before);
    }
    // The file refused above for its name is shown once the layout is given, so the name was the
    // only obstacle.
    EXPECT_EQ(
        Records({"show", tree.HostPath("C:\\VELDAN\\SYSTEM\\ODD.BIN"), "--as", "config"}).code, 0);
    // No verb at all and an unknown verb end with 2, apart from the 1 of the refusals above.
    EXPECT_EQ(Records({}).code, 2);
    EXPECT_EQ(Records({"frob", config}).code, 2);
}

}  // namespace
