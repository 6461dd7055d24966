// The built door under a faked clock with a caller on a socket: a forced
// logoff from EVENTS.1 ends the call, and the status line as the sysop's
// screen dump shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/fixture/fixture.h"

namespace {

using e2e::HostEnd;
namespace door = fixture::door;

constexpr int Fossil = 1;

class EventsRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!e2e::ProgramOnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
        node.SetSerial(Fossil);
        node.tree.door.SetByte(door::StatusLineOn, 1);
    }
    // The door under faketime from the given moment, its clock running at the
    // given rate; the caller's line is a socket pair on COM1, and the sysop's
    // keys (as the BIOS gives them) come from a file.
    bool Start(const std::string& start, const std::string& logon, int rate,
               const std::string& sysopKeys = "") {
        node.tree.door.SetText(door::LogonTime, door::LogonTimeCap, logon);
        node.Write();
        options = node.Options();
        if (!sysopKeys.empty()) {
            std::string keys = node.tree.Root() + "/keys";
            std::ofstream(keys) << sysopKeys;
            options.env.push_back({"DOS_KEYBOARD", keys});
        }
        if (!line.Prepare(options)) return false;
        e2e::UnderFaketime(options, "@" + start + (rate == 1 ? "" : " x" + std::to_string(rate)));
        if (!process.Start(options) || !line.Connect()) return false;
        // The door sleeps until its event's minute: only its end ends a wait.
        line.Caller().WatchDoor(process, false);
        return true;
    }

    e2e::DoorNode node;
    e2e::SerialLine line{HostEnd::SocketPair};
    e2e::DoorOptions options;
    e2e::Process process;
};

// The start-up event runs at midnight and reads EVENTS.1; its LOGOFF line for
// the next minute ends the call with the LOGOFF file shown to the caller.
TEST_F(EventsRun, ForcedLogoffAtTheNextMinuteEndsTheCall) {
    node.tree.WriteEvents({"; nightly maintenance", "00:01 LOGOFF", "03:00 RESET"});
    node.tree.WriteTextFile("C:\\VELDAN\\TEXT\\LOGOFF.ANS",
                            {"@X0CThe system goes down for maintenance.", "Call again later."});
    ASSERT_TRUE(Start("1996-03-07 23:59:52", "23:59:00", 10)) << line.Error() << process.Error();
    e2e::CallerLine& caller = line.Caller();
    ASSERT_TRUE(caller.ReadUntil("Call again later.", 30000)) << caller.Received();
    EXPECT_EQ(process.Wait(30000), 0) << process.Stderr();
    EXPECT_TRUE(caller.SawHangup(5000));
    EXPECT_LT(caller.Received().find("Enter Filename"),
              caller.Received().find("The system goes down"));
    std::string dump = node.Dump();
    EXPECT_NE(dump.find("■ Forced logoff"), std::string::npos) << dump;
}

// The sysop picks the event page with Alt-3 and ends the query with Enter;
// the door ends normally and the dump keeps both status rows.
TEST_F(EventsRun, StatusLineRowsInTheScreenDump) {
    node.tree.door.SetText(door::UserName, door::UserNameCap, "Ada Lovelace");
    node.tree.door.SetText(door::UserLocation, door::UserLocationCap, "London");
    node.tree.door.SetByte(door::FlagC, 1);
    node.tree.door.SetLe32(door::TimeLeft, 5400);
    ASSERT_TRUE(Start("1996-03-07 12:00:10", "12:00:00", 1, std::string("\0\x7a", 2) + "\r"))
        << line.Error() << process.Error();
    EXPECT_EQ(process.Wait(30000), 0) << process.Stderr();

    std::vector<std::string> rows = e2e::Lines(node.Dump());
    ASSERT_GE(rows.size(), 2u) << node.Dump();
    // Row 1: name, minutes left, flags; the dump trims the last blank.
    EXPECT_EQ(rows[0], std::string(" User:Ada Lovelace") + std::string(18, ' ') +
                           "     Time:" + "        90" + "        Flags: " + "[AsCqf-]");
    // Row 2, page 3: the start-up event until midnight.
    EXPECT_EQ(rows[1],
              " Location:London" + std::string(24, ' ') + " Next event:" + "00:00 BBS Reset");
}

// The door reads EVENTS.1 as it starts: at 18:00 the status line's event page
// shows the evening's forced logoff, not the start-up event of midnight.
TEST_F(EventsRun, EventPageShowsTheFilesNextEventFromTheStart) {
    node.tree.WriteEvents({"; evening", "18:30 LOGOFF", "03:00 RESET"});
    ASSERT_TRUE(Start("1996-03-07 18:00:10", "18:00:00", 1, std::string("\0\x7a", 2) + "\r"))
        << line.Error() << process.Error();
    EXPECT_EQ(process.Wait(30000), 0) << process.Stderr();

    std::vector<std::string> rows = e2e::Lines(node.Dump());
    ASSERT_GE(rows.size(), 2u) << node.Dump();
    EXPECT_EQ(rows[1],
              " Location:Testville" + std::string(21, ' ') + " Next event:" + "18:30 Forced Logoff")
        << node.Dump();
}

// Page 1 as the door starts: location and the heap memory in its field.
TEST_F(EventsRun, FirstPageShowsTheHeapMemory) {
    ASSERT_TRUE(Start("1996-03-07 12:00:10", "12:00:00", 1, "\r"))
        << line.Error() << process.Error();
    EXPECT_EQ(process.Wait(30000), 0) << process.Stderr();

    std::vector<std::string> rows = e2e::Lines(node.Dump());
    ASSERT_GE(rows.size(), 2u) << node.Dump();
    const std::string head = " Location:Testville" + std::string(21, ' ') + " Heap memory: ";
    ASSERT_EQ(rows[1].substr(0, head.size()), head) << rows[1];
    // Kilobytes in decimal digits and "k", in a field of 10 (trailing blanks trimmed).
    std::string memory = rows[1].substr(head.size());
    ASSERT_GE(memory.size(), 2u) << rows[1];
    EXPECT_LE(memory.size(), 10u) << rows[1];
    EXPECT_EQ(memory.back(), 'k') << rows[1];
    EXPECT_EQ(memory.find_first_not_of("0123456789"), memory.size() - 1) << rows[1];
}

}  // namespace
