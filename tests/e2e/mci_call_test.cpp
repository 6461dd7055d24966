// MCI variables with the built door and a caller on a socket: the board's
// own more prompt shows the caller's data, while codes that a caller typed
// or that stand in a caller's record reach every sink as plain text.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/serial_call.h"

namespace {

using namespace serial;
namespace door = fixture::door;

TEST(MciCall, MorePromptShowsTheCallersVariables) {
    DoorCall call;
    call.node.SetSerial(Fossil);
    call.node.tree.door.SetText(door::UserName, door::UserNameCap, "Ada Lovelace");
    call.node.tree.door.SetLe32(door::TimeLeft, 3600);
    call.node.morePrompt = "@X0E@USERNAME@ @TIMELEFT@ @NODE@@X07 -- more --";
    ASSERT_TRUE(call.Start(HostEnd::SocketPair));
    e2e::CallerLine& caller = call.Caller();

    ASSERT_TRUE(call.Await(Prompt));
    ASSERT_TRUE(caller.Send("demo.zip\r"));
    ASSERT_TRUE(call.Await("-- more --"));
    // The caller logged on as the door started; a minute boundary may pass.
    const std::string& got = caller.Received();
    bool expanded = got.find("Ada Lovelace 60 1\x1b[0;37;40m -- more --") != std::string::npos ||
                    got.find("Ada Lovelace 59 1\x1b[0;37;40m -- more --") != std::string::npos;
    EXPECT_TRUE(expanded) << got;
    EXPECT_EQ(got.find("@USERNAME@"), std::string::npos);

    ASSERT_TRUE(caller.Send(" "));
    ASSERT_TRUE(call.Await(Prompt, 2));
    ASSERT_TRUE(caller.Send("\r"));
    EXPECT_EQ(call.door.Wait(), 0) << call.door.Stderr();
}

// "@HANGUP@" typed as a file name would drop the caller, "@PAUSE@" would
// stop for a key, "@GOTOXY:1,1@" would move the cursor; a caller's record
// holding them is printed the same way.
TEST(MciCall, TypedAndRecordedCodesAreText) {
    DoorCall call;
    call.node.SetSerial(Fossil);
    call.node.tree.door.SetByte(door::CaptureOn, 1);
    fixture::TransferEntry odd = Transfer("@HANGUP@", 1000, "@GOTOXY:1,1@");
    call.node.tree.WriteTransfers("DOWNLOAD.DAT", {odd});
    ASSERT_TRUE(call.Start(HostEnd::SocketPair));
    e2e::CallerLine& caller = call.Caller();

    const char* typed[] = {"@HANGUP@", "@PAUSE@", "@GOTOXY:1,1@"};
    size_t queries = 0;
    for (const char* name : typed) {
        ASSERT_TRUE(call.Await(Prompt, queries + 1));
        ASSERT_TRUE(caller.Send(std::string(name) + "\r"));
        ASSERT_TRUE(call.Await("not found in Data File!", ++queries)) << name;
        ASSERT_TRUE(call.Await(e2e::DoorNode::MorePromptText, queries)) << name;
        ASSERT_TRUE(caller.Send(" "));
    }
    ASSERT_TRUE(call.Await(Prompt, 4));
    ASSERT_TRUE(caller.Send("demo.zip\r"));
    ASSERT_TRUE(call.Await("times with Average Cps "));
    ASSERT_TRUE(call.Await(e2e::DoorNode::MorePromptText, 4));
    call.line->Hangup();
    EXPECT_EQ(call.door.Wait(), 0) << call.door.Stderr();

    const std::string& got = caller.Received();
    EXPECT_EQ(e2e::CountOf(got, e2e::DoorNode::MorePromptText), 4u) << got;
    EXPECT_EQ(got.find("\x1b[1;1H"), std::string::npos) << got;
    // Each typed name three times (the echo, "not found", the summary), the
    // recorded ones once more in the report.
    EXPECT_EQ(e2e::CountOf(got, "@HANGUP@"), 4u) << got;
    EXPECT_EQ(e2e::CountOf(got, "@PAUSE@"), 3u) << got;
    EXPECT_EQ(e2e::CountOf(got, "@GOTOXY:1,1@"), 4u) << got;
    if (e2e::HaveTerminal()) {
        e2e::Terminal& screen = caller.Screen();
        EXPECT_NE(screen.Find("@HANGUP@             @GOTOXY:1,1@"), std::nullopt) << screen.Text();
    }

    std::string captured = call.node.tree.ReadFile("C:\\VELDAN\\DATA\\VELCAP.1");
    for (const char* name : typed)
        EXPECT_NE(captured.find(std::string("File [") + name + "] not found in Data File!"),
                  std::string::npos)
            << name << "\n"
            << captured;
    EXPECT_NE(captured.find("@HANGUP@             @GOTOXY:1,1@"), std::string::npos) << captured;
}

}  // namespace
