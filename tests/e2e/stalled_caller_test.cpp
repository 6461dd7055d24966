// Callers who stop taking what the door sends, tried with the built door: one
// whose receive window is shut in the middle of a long report, and one on a
// UART node who sends XOFF and never XON. Whatever the caller does, the
// sysop's hang-up key and the end of the caller's time end the call, and a
// held line costs no CPU meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/serial_call.h"

namespace {

using namespace serial;
namespace door = fixture::door;

constexpr const char* AltH = "\0#";  // 0 and scan code 35
constexpr int ReportLines = 200000;

// A node whose UPLOAD.DAT holds the report, a caller with a page of 255
// lines, and the sysop's keys through a FIFO that the test writes when it
// wants.
class StalledCaller : public testing::Test {
  protected:
    void SetUp() override {
        call.node.tree.door.SetByte(door::UserLines, 255);
        std::vector<fixture::TransferEntry> entries(ReportLines, Transfer("Stalled Caller", 2400));
        call.node.tree.WriteTransfers("UPLOAD.DAT", entries);
        keysPath = call.node.tree.Root() + "/keys";
        ASSERT_EQ(mkfifo(keysPath.c_str(), 0600), 0);
        keys = open(keysPath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(keys, 0);
    }
    void TearDown() override {
        if (keys >= 0) close(keys);
    }

    // The door on this driver's line, with the sysop's FIFO; under faketime
    // from the moment given, when one is.
    testing::AssertionResult Start(int driver, const std::string& moment = "",
                                   HostEnd end = HostEnd::SocketPair) {
        call.node.SetSerial(driver);
        call.node.Write();
        e2e::DoorOptions options = call.node.Options();
        options.env.push_back({"DOS_KEYBOARD", keysPath});
        call.line = std::make_unique<e2e::SerialLine>(end);
        if (!call.line->Prepare(options)) return testing::AssertionFailure() << call.line->Error();
        if (!moment.empty()) e2e::UnderFaketime(options, moment);
        if (!call.door.Start(options)) return testing::AssertionFailure() << call.door.Error();
        if (!call.line->Connect()) return testing::AssertionFailure() << call.line->Error();
        call.Caller().WatchDoor(call.door);
        return testing::AssertionSuccess();
    }

    // CPU seconds the door uses over the next ms milliseconds.
    double CpuOver(int ms) {
        double before = call.door.CpuSeconds();
        e2e::SleepMs(ms);
        return call.door.CpuSeconds() - before;
    }

    // Sends the sysop's hang-up key; the milliseconds until the door ended
    // with exit code 0 (within the guard), or -1.
    int64_t HangUpAndTime(int guardMs = 10000) {
        int64_t t0 = e2e::NowUs();
        if (write(keys, AltH, 2) != 2) return -1;
        std::optional<int> code = call.door.Wait(guardMs);
        if (code != 0) return -1;
        return (e2e::NowUs() - t0) / 1000;
    }

    DoorCall call;
    std::string keysPath;
    int keys = -1;
};

// The caller asks for the report and answers a few of its more prompts
// ahead, then reads nothing: the door fills the line in the middle of the
// report and waits for room.
TEST_F(StalledCaller, ZeroWindowInTheMiddleOfAReportThenSysopHangup) {
    ASSERT_TRUE(Start(Fossil));
    ASSERT_TRUE(call.Caller().Send("DEMO.ZIP\r" + std::string(20, '\r')));
    e2e::SleepMs(2000);
    ASSERT_TRUE(call.door.Running()) << "the report ended before the line was full";
    double cpu = CpuOver(1000);
    int64_t ms = HangUpAndTime();
    std::printf("zero window: CPU %.3f s over 1 s while held; Alt-H to exit %lld ms\n", cpu,
                static_cast<long long>(ms));
    EXPECT_LT(cpu, 0.2) << "the wait for room spins";
    // Ended by the key within the guard; how soon is the printed figure (the
    // hang-up itself takes 600 ms, DTR down, on a FOSSIL line).
    EXPECT_GE(ms, 0) << call.door.Stderr();
    EXPECT_NE(call.node.Dump().find("Sysop hangup."), std::string::npos) << call.node.Dump();
}

// The same caller, whose time runs out at the next minute boundary, a few
// seconds after the door starts: the call ends there through the time watch.
TEST_F(StalledCaller, ZeroWindowUntilTheTimeRunsOut) {
    if (!e2e::ProgramOnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
    call.node.tree.door.SetText(door::LogonTime, door::LogonTimeCap, "11:59:00");
    call.node.tree.door.SetLe32(door::TimeLeft, 120);  // a minute used, one left
    ASSERT_TRUE(Start(Fossil, "@1996-03-07 12:00:52"));
    ASSERT_TRUE(call.Caller().Send("DEMO.ZIP\r" + std::string(20, '\r')));
    int64_t t0 = e2e::NowUs();
    // The guard is half a minute: a time watch that waited for the next
    // minute's wake-up instead of its boundary would miss it.
    std::optional<int> code = call.door.Wait(30000);
    int64_t ms = (e2e::NowUs() - t0) / 1000;
    std::printf("zero window: time up at 12:01:00, door ended %lld ms after the 12:00:52 start\n",
                static_cast<long long>(ms));
    EXPECT_EQ(code, 0) << call.door.Stderr();
    EXPECT_NE(call.node.Dump().find("Usertime expired"), std::string::npos) << call.node.Dump();
}

// XOFF without XON on a UART node: the door holds the report without using
// the CPU, and the sysop's hang-up ends it.
TEST_F(StalledCaller, XoffWithoutXonOnAUartNode) {
    ASSERT_TRUE(Start(Uart));
    ASSERT_TRUE(call.Caller().ReadUntil(Prompt)) << call.Caller().Received();
    ASSERT_TRUE(call.Caller().Send("DEMO.ZIP\r\x13"));
    e2e::SleepMs(1000);
    ASSERT_TRUE(call.door.Running());
    double cpu = CpuOver(2000);
    int64_t ms = HangUpAndTime();
    std::printf("XOFF held: CPU %.3f s over 2 s; Alt-H to exit %lld ms\n", cpu,
                static_cast<long long>(ms));
    EXPECT_LT(cpu, 0.2) << "the XOFF wait spins";
    // Ended by the key within the guard; how soon is the printed figure (the
    // hang-up itself takes 1000 ms, DTR down, on a UART).
    EXPECT_GE(ms, 0) << call.door.Stderr();
    EXPECT_NE(call.node.Dump().find("Sysop hangup."), std::string::npos) << call.node.Dump();
}

struct StopCase {
    int driver;
    HostEnd end;
};

std::string StopCaseName(const testing::TestParamInfo<StopCase>& info) {
    return std::string(DriverName(info.param.driver)) + e2e::HostEndName(info.param.end);
}

// A caller on small socket buffers who reads up to the prompt, asks for the
// report and then reads nothing more: once the sysop's hang-up key has made
// the door give up on the line, the rest of what it says (the hang-up text
// included) costs it no waiting, and the call ends with the hang-up's own
// pause (1 s on a UART, 600 ms through FOSSIL) and the socket's short drain.
class StoppedReading : public StalledCaller, public testing::WithParamInterface<StopCase> {};

TEST_P(StoppedReading, SysopHangupEndsTheCallAtOnce) {
    ASSERT_TRUE(Start(GetParam().driver, "", GetParam().end));
    ASSERT_TRUE(call.line->ShrinkBuffers(4096)) << call.line->Error();
    ASSERT_TRUE(call.Caller().ReadUntil(Prompt)) << call.Caller().Received();
    ASSERT_TRUE(call.Caller().Send("DEMO.ZIP\r" + std::string(20, '\r')));
    e2e::SleepMs(1500);
    ASSERT_TRUE(call.door.Running()) << "the report ended before the line was full";
    // Far beyond the hang-up's own pause and drain: a door that drops the
    // rest byte by byte, each after a wait of its own, takes longer.
    int64_t ms = HangUpAndTime(8000);
    std::printf("%s caller who stopped reading: Alt-H to exit %lld ms\n",
                StopCaseName({GetParam(), 0}).c_str(), static_cast<long long>(ms));
    ASSERT_GE(ms, 0) << "the door did not end after the sysop's hang-up; stderr: "
                     << call.door.Stderr();
    EXPECT_NE(call.node.Dump().find("Sysop hangup."), std::string::npos) << call.node.Dump();
}

INSTANTIATE_TEST_SUITE_P(Drivers, StoppedReading,
                         testing::Values(StopCase{Fossil, HostEnd::SocketPair},
                                         StopCase{Fossil, HostEnd::Tcp},
                                         StopCase{Uart, HostEnd::SocketPair},
                                         StopCase{Uart, HostEnd::Tcp}),
                         StopCaseName);

}  // namespace
