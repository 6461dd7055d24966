// The BBS's records: fields at their documented offsets, the files each
// node reads and writes, and what a short or missing file does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <variant>

#include "kit/records/records.h"
#include "tests/support/kit_test.h"

namespace {

namespace cfg = fixture::config;
namespace door = fixture::door;
namespace nodefile = fixture::node;

// Checks how the kit's records are read from and written to the node's files. A test sets bytes in
// tree.config and tree.door at the fixture's offsets, writes them under a node suffix, sets
// NodeNumber to match and lets the kit load them. LoadBbsConfig has to come before LoadDoorInfo
// and WriteNodeStatus, because the loaded config supplies the directory of the node files and the
// choice between the two door files. Helpers that depend on the loaded records are checked at the
// end.
class RecordsTest : public KitTest {
  protected:
    // Gives a DOS path. The tree's own file methods take it as it is, but host calls such as stat
    // need it passed through HostPath first.
    std::string NodeFile(const std::string& name) {
        return std::string(fixture::BbsTree::NodeDir) + "\\" + name;
    }
};

TEST_F(RecordsTest, ConfigFieldsComeFromTheirOffsets) {
    // Numbered entries are set at their first or last places as well as in between, so a wrong
    // entry size shows up as a text read from the wrong spot. The fixture counts these entries
    // from 1.
    tree.config.SetText(cfg::BoardName, cfg::BoardNameCap, "Night Owl BBS")
        .SetText(cfg::SysopName, cfg::SysopNameCap, "Owl")
        .SetText(cfg::BoardLocation, cfg::BoardLocationCap, "Lakeside")
        .SetText(cfg::DataDir, cfg::DataDirCap, "C:\\OWL\\DATA")
        .SetByte(cfg::UartIrq, 4)
        .SetText(cfg::UartVector, cfg::UartVectorCap, "12")
        .SetText(cfg::UartBase, cfg::UartBaseCap, "$3F8")
        .SetByte(cfg::ComDriver, 2)
        .SetByte(cfg::ComPort, 3)
        .SetLe32(cfg::ComSpeed, 38400)
        .SetByte(cfg::Parity, 'E')
        .SetByte(cfg::DataBits, 7)
        .SetByte(cfg::StopBits, 2)
        .SetText(cfg::HangupText, cfg::HangupTextCap, "Bye")
        .SetText(cfg::OffHookCommand, cfg::OffHookCommandCap, "ATH1")
        .SetByte(cfg::RingFlash, 1)
        .SetByte(cfg::RingSound, 1)
        .SetByte(cfg::UseSxdoor, 1)
        .SetByte(cfg::BlankerOn, 1)
        .SetLe16(cfg::BlankerDelay, -2)
        .SetByte(cfg::StatusFore, 11)
        .SetByte(cfg::StatusBack, 4)
        .SetByte(cfg::StatusAlert, 12)
        .SetByte(cfg::MonoScreen, 1)
        .SetByte(cfg::ConfNumByList, 1)
        .SetText(cfg::SysopMacro(1), cfg::SysopMacroCap, "Hello")
        .SetText(cfg::SysopMacro(20), cfg::SysopMacroCap, "Last")
        .SetText(cfg::ProtocolName(2), cfg::ProtocolNameCap, "Ymodem")
        .SetText(cfg::ProtocolName(20), cfg::ProtocolNameCap, "Kermit")
        .SetText(cfg::LanguageTextDir(5), cfg::LanguageTextDirCap, "C:\\TXT5")
        .SetByte(cfg::Lines25, 0)
        .SetByte(cfg::Lines43, 1)
        .SetByte(cfg::Lines60, 1)
        .SetByte(cfg::RingAlert, 1);
    // The suffix must agree with the NodeNumber set next, as the kit builds the file name from
    // that number.
    tree.WriteConfig("1");
    NodeNumber = 1;
    // Zero means the record was read. Going on after a failure would only compare fields that were
    // never loaded.
    ASSERT_EQ(LoadBbsConfig(), 0);

    EXPECT_EQ(BbsConfig.BoardName.str(), "Night Owl BBS");
    EXPECT_EQ(BbsConfig.SysopName.str(), "Owl");
    EXPECT_EQ(BbsConfig.BoardLocation.str(), "Lakeside");
    // This test does not set the three directories here; they come from the fixture's defaults, as
    // do "Zmodem" and the first language directory below.
    EXPECT_EQ(BbsConfig.SystemDir.str(), fixture::BbsTree::SystemDirPath);
    EXPECT_EQ(BbsConfig.NodeFileDir.str(), fixture::BbsTree::NodeDir);
    EXPECT_EQ(BbsConfig.ConfInfoDir.str(), fixture::BbsTree::ConfDir);
    EXPECT_EQ(BbsConfig.DataDir.str(), "C:\\OWL\\DATA");
    EXPECT_EQ(BbsConfig.UartIrq, 4);
    EXPECT_EQ(BbsConfig.UartVector.str(), "12");
    EXPECT_EQ(BbsConfig.UartBase.str(), "$3F8");
    EXPECT_EQ(BbsConfig.ComDriver, 2);
    EXPECT_EQ(BbsConfig.ComPort, 3);
    EXPECT_EQ(BbsConfig.ComSpeed, 38400);
    EXPECT_EQ(BbsConfig.Parity, 'E');
    EXPECT_EQ(BbsConfig.DataBits, 7);
    EXPECT_EQ(BbsConfig.StopBits, 2);
    EXPECT_EQ(BbsConfig.HangupText.str(), "Bye");
    EXPECT_EQ(BbsConfig.OffHookCommand.str(), "ATH1");
    EXPECT_TRUE(BbsConfig.RingFlash && BbsConfig.RingSound && BbsConfig.UseSxdoor);
    EXPECT_TRUE(BbsConfig.BlankerOn);
    // The negative value proves that the two bytes are read as a signed number; unsigned they
    // would give 65534.
    EXPECT_EQ(BbsConfig.BlankerDelay, -2);
    EXPECT_EQ(BbsConfig.StatusFore, 11);
    EXPECT_EQ(BbsConfig.StatusBack, 4);
    EXPECT_EQ(BbsConfig.StatusAlert, 12);
    EXPECT_TRUE(BbsConfig.MonoScreen && BbsConfig.ConfNumByList);
    // The array counts from 0 while the fixture counts from 1, so macro 1 is element 0 and macro
    // 20 is element 19.
    EXPECT_EQ(BbsConfig.SysopMacros[0].str(), "Hello");
    EXPECT_EQ(BbsConfig.SysopMacros[19].str(), "Last");
    // Unlike the arrays around it, ProtocolName takes the number counted from 1.
    EXPECT_EQ(ProtocolName(1).str(), "Zmodem");
    EXPECT_EQ(ProtocolName(2).str(), "Ymodem");
    EXPECT_EQ(ProtocolName(20).str(), "Kermit");
    EXPECT_EQ(BbsConfig.LanguageTextDirs[0].str(), fixture::BbsTree::TextDir);
    EXPECT_EQ(BbsConfig.LanguageTextDirs[4].str(), "C:\\TXT5");
    // Some line flags are on and others off, so a flag read from its neighbour's byte would fail
    // one of these three checks.
    EXPECT_FALSE(BbsConfig.Lines25);
    EXPECT_TRUE(BbsConfig.Lines43 && BbsConfig.Lines60);
    EXPECT_FALSE(BbsConfig.Lines30 || BbsConfig.Lines34 || BbsConfig.Lines50);
    EXPECT_TRUE(BbsConfig.RingAlert);
}

// One row a field of DoorInfo: where the fixture writes it (the documented
// offset), what it writes, and the kit's member that must read it back, so
// that setting and checking cannot drift apart.
enum class Kind { Byte, Le32, F64, Text };
using Value = std::variant<int64_t, double, std::string>;
// The type held in value must fit kind, since the writing loop fetches it with std::get, which
// throws on a mismatch. Byte and Le32 both use int64_t. The member function must return that same
// type too, because two variants holding different alternatives never compare equal.
struct DoorField {
    // Used only in the failure message, together with the offset.
    const char* name;
    size_t offset;
    Kind kind;
    size_t capacity;  // of a text
    Value value;
    // A function and not a stored value: the table is built before anything is loaded, so the
    // field has to be read later, when the function is called.
    Value (*member)();
};
// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// DoorField. Integer fields are cast to int64_t in the argument so that they select the intended
// variant alternative.
#define MEMBER(expr) [] { return Value(expr); }

TEST_F(RecordsTest, DoorInfoFieldsComeFromTheirOffsets) {
    // Several values are picked to expose a wrong width or sign. ConfNumber 70000 would read as
    // 4464 in 16 bits, 2.5e9 is beyond a signed 32-bit number, PassOnLong2 is negative, and
    // PassOnByte 0xA5 must come back as 165, not as -91.
    const DoorField fields[] = {
        {"UserName", door::UserName, Kind::Text, door::UserNameCap, std::string("Ada Byte"),
         MEMBER(DoorInfo.UserName.str())},
        {"UserLocation", door::UserLocation, Kind::Text, door::UserLocationCap,
         std::string("Harbour"), MEMBER(DoorInfo.UserLocation.str())},
        {"RealName", door::RealName, Kind::Text, door::RealNameCap, std::string("Ada B."),
         MEMBER(DoorInfo.RealName.str())},
        {"NetName", door::NetName, Kind::Text, door::NetNameCap, std::string("ada"),
         MEMBER(DoorInfo.NetName.str())},
        {"UserPassword", door::UserPassword, Kind::Text, door::UserPasswordCap,
         std::string("secret"), MEMBER(DoorInfo.UserPassword.str())},
        {"Phone", door::Phone, Kind::Text, door::PhoneCap, std::string("555-0100"),
         MEMBER(DoorInfo.Phone.str())},
        {"Computer", door::Computer, Kind::Text, door::ComputerCap, std::string("486DX"),
         MEMBER(DoorInfo.Computer.str())},
        {"ConfAccess", door::ConfAccess, Kind::Text, door::ConfAccessCap, std::string("ABC"),
         MEMBER(DoorInfo.ConfAccess.str())},
        {"ConfNumber", door::ConfNumber, Kind::Le32, 0, int64_t(70000),
         MEMBER(int64_t(DoorInfo.ConfNumber))},
        {"UserLines", door::UserLines, Kind::Byte, 0, int64_t(43),
         MEMBER(int64_t(DoorInfo.UserLines))},
        {"Ratio", door::Ratio, Kind::Byte, 0, int64_t(5), MEMBER(int64_t(DoorInfo.Ratio))},
        {"RatioType", door::RatioType, Kind::Byte, 0, int64_t(2),
         MEMBER(int64_t(DoorInfo.RatioType))},
        {"Security", door::Security, Kind::Byte, 0, int64_t(99),
         MEMBER(int64_t(DoorInfo.Security))},
        {"Calls", door::Calls, Kind::Le32, 0, int64_t(321), MEMBER(int64_t(DoorInfo.Calls))},
        {"UploadFiles", door::UploadFiles, Kind::Le32, 0, int64_t(12),
         MEMBER(int64_t(DoorInfo.UploadFiles))},
        {"DownloadFiles", door::DownloadFiles, Kind::Le32, 0, int64_t(34),
         MEMBER(int64_t(DoorInfo.DownloadFiles))},
        {"UploadBytes", door::UploadBytes, Kind::F64, 0, 1048576.0,
         MEMBER(double(DoorInfo.UploadBytes))},
        {"DownloadBytes", door::DownloadBytes, Kind::F64, 0, 2.5e9,
         MEMBER(double(DoorInfo.DownloadBytes))},
        {"BytesAvailUsed", door::BytesAvailUsed, Kind::Le32, 0, int64_t(100),
         MEMBER(int64_t(DoorInfo.BytesAvailUsed))},
        {"BytesAvailTop", door::BytesAvailTop, Kind::Le32, 0, int64_t(5000),
         MEMBER(int64_t(DoorInfo.BytesAvailTop))},
        {"MessagesLeft", door::MessagesLeft, Kind::Le32, 0, int64_t(7),
         MEMBER(int64_t(DoorInfo.MessagesLeft))},
        {"MessagesRead", door::MessagesRead, Kind::Le32, 0, int64_t(8),
         MEMBER(int64_t(DoorInfo.MessagesRead))},
        {"CpsUp", door::CpsUp, Kind::Le32, 0, int64_t(1600), MEMBER(int64_t(DoorInfo.CpsUp))},
        {"CpsDown", door::CpsDown, Kind::Le32, 0, int64_t(1700), MEMBER(int64_t(DoorInfo.CpsDown))},
        {"LastDateOn", door::LastDateOn, Kind::Text, door::LastDateOnCap, std::string("03-06-96"),
         MEMBER(DoorInfo.LastDateOn.str())},
        {"TimeLeft", door::TimeLeft, Kind::Le32, 0, int64_t(1234),
         MEMBER(int64_t(DoorInfo.TimeLeft))},
        {"PassOnLong2", door::PassOnLong2, Kind::Le32, 0, int64_t(-7),
         MEMBER(int64_t(DoorInfo.PassOnLong2))},
        {"ChatSeconds", door::ChatSeconds, Kind::Le32, 0, int64_t(60),
         MEMBER(int64_t(DoorInfo.ChatSeconds))},
        {"LongestChat", door::LongestChat, Kind::Le32, 0, int64_t(30),
         MEMBER(int64_t(DoorInfo.LongestChat))},
        {"Language", door::Language, Kind::Byte, 0, int64_t(3), MEMBER(int64_t(DoorInfo.Language))},
        {"Protocol", door::Protocol, Kind::Byte, 0, int64_t(2), MEMBER(int64_t(DoorInfo.Protocol))},
        {"Hidden", door::Hidden, Kind::Byte, 0, int64_t(1), MEMBER(int64_t(DoorInfo.Hidden))},
        {"SentBy", door::SentBy, Kind::Text, door::SentByCap, std::string("Sysop"),
         MEMBER(DoorInfo.SentBy.str())},
        {"FlagFUser", door::FlagFUser, Kind::Byte, 0, int64_t(1),
         MEMBER(int64_t(DoorInfo.FlagFUser))},
        {"Who1", door::Who1, Kind::Byte, 0, int64_t(1), MEMBER(int64_t(DoorInfo.Who1))},
        {"LogonTime", door::LogonTime, Kind::Text, door::LogonTimeCap, std::string("11:30:00"),
         MEMBER(DoorInfo.LogonTime.str())},
        {"OnlineBaud", door::OnlineBaud, Kind::Text, door::OnlineBaudCap, std::string("14400"),
         MEMBER(DoorInfo.OnlineBaud.str())},
        {"BaudText", door::BaudText, Kind::Text, door::BaudTextCap, std::string("14400/ARQ"),
         MEMBER(DoorInfo.BaudText.str())},
        {"HasChatted", door::HasChatted, Kind::Byte, 0, int64_t(1),
         MEMBER(int64_t(DoorInfo.HasChatted))},
        {"CarrierLost", door::CarrierLost, Kind::Byte, 0, int64_t(1),
         MEMBER(int64_t(DoorInfo.CarrierLost))},
        {"FlagS", door::FlagS, Kind::Byte, 0, int64_t(1), MEMBER(int64_t(DoorInfo.FlagS))},
        {"FlagC", door::FlagC, Kind::Byte, 0, int64_t(1), MEMBER(int64_t(DoorInfo.FlagC))},
        {"StatusLineOn", door::StatusLineOn, Kind::Byte, 0, int64_t(1),
         MEMBER(int64_t(DoorInfo.StatusLineOn))},
        {"CaptureOn", door::CaptureOn, Kind::Byte, 0, int64_t(1),
         MEMBER(int64_t(DoorInfo.CaptureOn))},
        {"FlagF", door::FlagF, Kind::Byte, 0, int64_t(1), MEMBER(int64_t(DoorInfo.FlagF))},
        {"ChatRequest", door::ChatRequest, Kind::Byte, 0, int64_t(1),
         MEMBER(int64_t(DoorInfo.ChatRequest))},
        {"Emulation", door::Emulation, Kind::Text, door::EmulationCap, std::string("ASC"),
         MEMBER(DoorInfo.Emulation.str())},
        {"LocalMode", door::LocalMode, Kind::Byte, 0, int64_t(1),
         MEMBER(int64_t(DoorInfo.LocalMode))},
        {"PassOnLong1", door::PassOnLong1, Kind::Le32, 0, int64_t(424242),
         MEMBER(int64_t(DoorInfo.PassOnLong1))},
        {"Node", door::Node, Kind::Byte, 0, int64_t(9), MEMBER(int64_t(DoorInfo.Node))},
        {"PassOnByte", door::PassOnByte, Kind::Byte, 0, int64_t(0xA5),
         MEMBER(int64_t(DoorInfo.PassOnByte))},
    };
    // All fields are written before anything is loaded. If two of them overlapped, the later write
    // would damage the earlier one and the check at the end would name it.
    for (const DoorField& f : fields) {
        switch (f.kind) {
            case Kind::Byte:
                tree.door.SetByte(f.offset, uint8_t(std::get<int64_t>(f.value)));
                break;
            case Kind::Le32:
                tree.door.SetLe32(f.offset, int32_t(std::get<int64_t>(f.value)));
                break;
            case Kind::F64:
                tree.door.SetF64(f.offset, std::get<double>(f.value));
                break;
            case Kind::Text:
                tree.door.SetText(f.offset, f.capacity, std::get<std::string>(f.value));
                break;
        }
    }
    // The config record is needed although only the door record is tested: it tells LoadDoorInfo
    // where the node files are.
    tree.WriteConfig("1");
    tree.WriteDoorInfo("1");
    NodeNumber = 1;
    ASSERT_EQ(LoadBbsConfig(), 0);
    LoadDoorInfo();
    for (const DoorField& f : fields)
        EXPECT_EQ(f.member(), f.value) << f.name << " at " << f.offset;
}

// A length byte above the field's capacity reads as the capacity, never into
// the next field.
TEST_F(RecordsTest, OverlongLengthByteReadsAtCapacity) {
    // SetText comes first and SetByte then replaces the length byte at the start of the field. In
    // the other order SetText would put a proper length back. The 30 letters fill UserName
    // completely, so a read at capacity returns exactly them.
    tree.door.SetText(door::UserName, door::UserNameCap, std::string(30, 'N'))
        .SetByte(door::UserName, 200)
        .SetText(door::UserLocation, door::UserLocationCap, "Next")
        .SetText(door::LogonTime, door::LogonTimeCap, "12:00:00")
        .SetByte(door::LogonTime, 255);
    // Only the length byte changes, so the check below looks at the size and not at the text: 250
    // is brought down to the capacity of 121.
    tree.config.SetByte(cfg::DataDir, 250);
    tree.WriteConfig("1");
    tree.WriteDoorInfo("1");
    NodeNumber = 1;
    LoadBbsConfig();
    LoadDoorInfo();
    EXPECT_EQ(DoorInfo.UserName.str(), std::string(30, 'N'));
    EXPECT_EQ(DoorInfo.LogonTime.str(), "12:00:00");
    EXPECT_EQ(BbsConfig.DataDir.size(), 121u);
    // The neighbouring text has its own correct length and must come through unchanged.
    EXPECT_EQ(DoorInfo.UserLocation.str(), "Next");
}

TEST_F(RecordsTest, FilesCarryTheNodeNumber) {
    // One, two and three digit numbers show that the suffix is the plain decimal number without
    // leading zeros. All four sets of files exist before the first load, so a wrong name would
    // find another node's texts instead of no file.
    for (int node : {7, 12, 100, 225}) {
        std::string suffix = std::to_string(node);
        tree.config.SetText(cfg::BoardName, cfg::BoardNameCap, "Board " + suffix);
        tree.door.SetText(door::UserName, door::UserNameCap, "Caller " + suffix);
        tree.WriteConfig(suffix);
        tree.WriteDoorInfo(suffix);
    }
    for (int node : {7, 12, 100, 225}) {
        std::string suffix = std::to_string(node);
        NodeNumber = uint8_t(node);
        EXPECT_EQ(LoadBbsConfig(), 0);
        LoadDoorInfo();
        // Called for the file name alone; the check below only asks whether NODE with this suffix
        // exists.
        WriteNodeStatus(0, "");
        EXPECT_EQ(BbsConfig.BoardName.str(), "Board " + suffix);
        EXPECT_EQ(DoorInfo.UserName.str(), "Caller " + suffix);
        EXPECT_TRUE(tree.Exists(NodeFile("NODE." + suffix)));
    }
}

TEST_F(RecordsTest, MissingConfigReturnsTheOpenErrorAndKeepsTheRecord) {
    // No CONFIG.3 has been written, so the open fails with DOS error 2, file not found. ComSpeed
    // is set beforehand to show that a failed load leaves the record as it was.
    NodeNumber = 3;
    BbsConfig.ComSpeed = 2400;
    EXPECT_EQ(LoadBbsConfig(), 2);
    EXPECT_EQ(BbsConfig.ComSpeed, 2400);
    // The kit looks for its config in the directory named by this variable. With a directory that
    // does not exist the error becomes 3, path not found.
    SetEnv("VELDAN", "C:\\NOWHERE");
    EXPECT_EQ(LoadBbsConfig(), 3);
}

TEST_F(RecordsTest, ShortRecordFilesEndTheProgramWith100) {
    NodeNumber = 1;
    // The file opens normally but ends before the record is complete. Unlike a missing file, which
    // returns an error code, this ends the program, so the call runs inside EndCode.
    tree.WriteFile(std::string(fixture::BbsTree::Veldan) + "\\CONFIG.1",
                   tree.config.Data().substr(0, 9999));
    EXPECT_EQ(EndCode([] { LoadBbsConfig(); }), 100);

    // A whole config has to be loaded again first; the door file is looked up through it, and the
    // second end code must come from the door record alone.
    tree.WriteConfig("1");
    ASSERT_EQ(LoadBbsConfig(), 0);
    tree.WriteFile(NodeFile("VELDOOR.1"), tree.door.Data().substr(0, 1452));
    EXPECT_EQ(EndCode([] { LoadDoorInfo(); }), 100);
}

// Which door-information file wins, by UseSxdoor and the files present.
TEST_F(RecordsTest, SxdoorChoice) {
    struct Case {
        bool useSxdoor, veldoor, sxdoor;
        std::string expected;  // UserName; empty: DoorInfo all zero
    };
    // The Sxdoor file is used only when the flag is set and the file is there; otherwise the
    // Veldoor file is read. With the flag off, a lone Sxdoor file is ignored and DoorInfo stays
    // zero, the same as when neither file exists.
    const Case cases[] = {
        {true, true, true, "From Sxdoor"},   {false, true, true, "From Veldoor"},
        {true, false, true, "From Sxdoor"},  {false, false, true, ""},
        {true, true, false, "From Veldoor"}, {true, false, false, ""},
    };
    // A copy of the same door record, so the two files differ only in UserName and the name read
    // back tells which one was used.
    fixture::Record sxdoor = tree.door;
    sxdoor.SetText(door::UserName, door::UserNameCap, "From Sxdoor");
    tree.door.SetText(door::UserName, door::UserNameCap, "From Veldoor");
    for (const Case& c : cases) {
        // Without the reset, a name loaded by the case before could pass for the result of this
        // one.
        ResetRecords();
        NodeNumber = 4;
        tree.config.SetByte(cfg::UseSxdoor, c.useSxdoor);
        tree.WriteConfig("4");
        // The tree lives through all the cases, so both files are removed before the ones this
        // case needs are written.
        tree.Remove(NodeFile("VELDOOR.4"));
        tree.Remove(NodeFile("SXDOOR.4"));
        if (c.veldoor) tree.WriteDoorInfo("4");
        if (c.sxdoor) tree.WriteSxdoor(sxdoor, "4");
        ASSERT_EQ(LoadBbsConfig(), 0);
        LoadDoorInfo();
        // Adds the three flags to a failure message as digits: 101 means the flag is set, there is
        // no Veldoor file and there is a Sxdoor file.
        SCOPED_TRACE(std::to_string(c.useSxdoor) + std::to_string(c.veldoor) +
                     std::to_string(c.sxdoor));
        EXPECT_EQ(DoorInfo.UserName.str(), c.expected);
        if (c.expected.empty()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&DoorInfo);
            // Comparing the number of zero bytes with the size covers every byte of the record,
            // not just the fields a test would name.
            EXPECT_EQ(std::count(bytes, bytes + sizeof DoorInfo, 0), long(sizeof DoorInfo));
        }
    }
}

TEST_F(RecordsTest, NodeStatusBytes) {
    // The node record draws on two sources: most fields come from the door record, ComSpeed from
    // the config. Both are loaded from files first, so the test follows the values from one file
    // to the other.
    tree.door.SetText(door::UserName, door::UserNameCap, "Ada Byte")
        .SetText(door::UserLocation, door::UserLocationCap, "Harbour")
        .SetLe32(door::PassOnLong1, 111)
        .SetByte(door::Who1, 1)
        .SetLe32(door::TimeLeft, 900)
        .SetLe32(door::PassOnLong2, -222)
        .SetLe32(door::ConfNumber, 65537)
        .SetByte(door::PassOnByte, 9)
        .SetByte(door::UserName, 99);  // overlong: the NODE file gets the 30 characters
    tree.config.SetLe32(cfg::ComSpeed, 19200);
    tree.WriteConfig("2");
    tree.WriteDoorInfo("2");
    NodeNumber = 2;
    LoadBbsConfig();
    LoadDoorInfo();

    WriteNodeStatus(17, "");
    fixture::Record node = fixture::ReadRecordBytes(tree.ReadFile(NodeFile("NODE.2")));
    ASSERT_EQ(node.bytes.size(), nodefile::Size);
    EXPECT_EQ(node.Byte(nodefile::UserName), 30);
    // Length 99 is brought down to 30, so the eight letters of the name are followed by 22 zero
    // bytes that now count as part of the text.
    EXPECT_EQ(node.Text(nodefile::UserName), std::string("Ada Byte") + std::string(22, '\0'));
    EXPECT_EQ(node.Text(nodefile::UserLocation), "Harbour");
    EXPECT_EQ(node.Le32(nodefile::PassOnLong1), 111);
    EXPECT_EQ(node.Le32(nodefile::ComSpeed), 19200);
    EXPECT_EQ(node.Byte(nodefile::Who1), 1);
    EXPECT_EQ(node.Byte(nodefile::Status), 17);
    // These 21 bytes are the room for a length byte and 20 characters, and an empty activity must
    // leave all of them zero.
    for (size_t i = 72; i <= 92; ++i)
        EXPECT_EQ(node.Byte(i), 0) << i;
    EXPECT_EQ(node.Le32(nodefile::TimeLeft), 900);
    EXPECT_EQ(node.Le32(nodefile::PassOnLong2), -222);
    EXPECT_EQ(node.Le32(nodefile::ConfNumber), 65537);
    EXPECT_EQ(node.Byte(nodefile::PassOnByte), 9);
    // Every byte the layout does not name is zero.
    for (size_t i = nodefile::UserLocation + 1 + 7; i < nodefile::PassOnLong1; ++i)
        EXPECT_EQ(node.Byte(i), 0) << i;

    // The text is cut to 20 characters, so "areas" keeps only "ar". The same file is written a
    // second time, which must replace the record and not append to it; the size check below would
    // notice.
    WriteNodeStatus(0, "Browsing the file areas");  // 23 characters
    node = fixture::ReadRecordBytes(tree.ReadFile(NodeFile("NODE.2")));
    ASSERT_EQ(node.bytes.size(), nodefile::Size);
    EXPECT_EQ(node.Byte(nodefile::Status), 0);
    EXPECT_EQ(node.Text(nodefile::Activity), "Browsing the file ar");
    // A status write carries the whole record each time, so fields other than status and activity
    // have to be there again.
    EXPECT_EQ(node.Le32(nodefile::TimeLeft), 900);
}

TEST_F(RecordsTest, NodeStatusFailureIsIgnored) {
    NodeNumber = 2;
    // Set directly, without loading a config, to point the write at a directory that does not
    // exist.
    BbsConfig.NodeFileDir = "C:\\NO\\SUCH\\DIR";
    WriteNodeStatus(0, "");  // neither ends the program nor leaves a file behind
    EXPECT_FALSE(tree.Exists("C:\\NO\\SUCH\\DIR\\NODE.2"));
}

// The BBS's last record survives a write that cannot finish, and a NODE
// file that is no plain file is left alone.
TEST_F(RecordsTest, NodeStatusOnAFullDiskKeepsTheOldRecord) {
    tree.WriteConfig("2");
    NodeNumber = 2;
    LoadBbsConfig();
    // A filler that the kit would not write itself, so a single byte from an unfinished write
    // would make the comparison fail.
    const std::string old(106, 'o');
    tree.WriteFile(NodeFile("NODE.2"), old);
    {
        // The limit lasts until the inner block closes. At 50 bytes it stops a 106-byte record
        // partway through.
        FileSizeLimit full(50);
        WriteNodeStatus(17, "");
    }
    // The old file must be whole. A write straight over it would have left it shortened or mixed
    // with new bytes.
    EXPECT_EQ(tree.ReadFile(NodeFile("NODE.2")), old);
    // The same call without the limit succeeds, which shows that the limit was what stopped the
    // first one and that the failed attempt does not block later writes.
    WriteNodeStatus(17, "");
    EXPECT_EQ(fixture::ReadRecordBytes(tree.ReadFile(NodeFile("NODE.2"))).Byte(nodefile::Status),
              17);

    // mkfifo fails when the name already exists, so the ordinary file has to go first.
    tree.Remove(NodeFile("NODE.2"));
    ASSERT_EQ(mkfifo(tree.HostPath(NodeFile("NODE.2")).c_str(), 0666), 0);
    // Opening a FIFO for writing normally waits until a reader appears, and there is none here.
    // The guard has to exist before the call it watches.
    MustNotBlock guard(20);
    WriteNodeStatus(0, "");
    struct stat st;
    ASSERT_EQ(stat(tree.HostPath(NodeFile("NODE.2")).c_str(), &st), 0);
    // Still being a FIFO shows that the write did not replace it with an ordinary file either.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(RecordsTest, LanguageTextDirFallsBackToEntryOne) {
    // Five different texts, so each result identifies the entry it came from.
    for (int k = 1; k <= 5; ++k)
        tree.config.SetText(cfg::LanguageTextDir(k), cfg::LanguageTextDirCap,
                            "C:\\LANG" + std::to_string(k));
    tree.WriteConfig("1");
    NodeNumber = 1;
    LoadBbsConfig();
    // Valid languages are 1 to 5. The values just outside, 0 and 6, and the largest byte, 255,
    // must all lead to entry 1 and not to memory beside the array.
    const std::pair<int, std::string> cases[] = {{1, "C:\\LANG1"}, {3, "C:\\LANG3"},
                                                 {5, "C:\\LANG5"}, {0, "C:\\LANG1"},
                                                 {6, "C:\\LANG1"}, {255, "C:\\LANG1"}};
    for (const auto& [language, dir] : cases) {
        // Language is set in memory, so no door file is needed; only the directories come from the
        // loaded config.
        DoorInfo.Language = uint8_t(language);
        EXPECT_EQ(LanguageTextDir().str(), dir) << language;
    }
}

TEST_F(RecordsTest, ProtocolNamesStopBeforeTheLanguageDirectories) {
    // Gives the first language directory a known text, so that a protocol number reading on into
    // the directories would return something other than the empty text expected below.
    tree.config.SetText(cfg::LanguageTextDir(1), cfg::LanguageTextDirCap, "C:\\TEXT");
    tree.WriteConfig("1");
    NodeNumber = 1;
    LoadBbsConfig();
    // Protocol numbers run from 1 to 20. Those on either side, 0 and 21, and the far ones, 255 and
    // -1, give an empty name.
    EXPECT_EQ(ProtocolName(0).str(), "");
    EXPECT_EQ(ProtocolName(21).str(), "");
    EXPECT_EQ(ProtocolName(255).str(), "");
    EXPECT_EQ(ProtocolName(-1).str(), "");
}

}  // namespace
