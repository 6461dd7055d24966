/*
 * Checks the run-time services a DOS program leans on: a heap of fixed size, the command line and
 * environment, the clock, and the procedures run at exit. Halt and RunError surface here as a
 * thrown Halted that carries the exit code, which lets a test go on after the program's end. Clock
 * tests replace the real time, so their results do not depend on when they run. Reset clears the
 * state these services keep between runs.
 */
#include <string>
#include <vector>

#include "pc/timer/timer.h"
#include "tests/pc/dos_test.h"

namespace {

using DosRuntimeTest = DosTest;

TEST_F(DosRuntimeTest, HeapHasAFixedSize) {
    EXPECT_EQ(dos::MemAvail(), dos::DefaultHeapSize);
    dos::SetHeapSize(1000);
    void* a = dos::GetMem(100);
    EXPECT_EQ(dos::MemAvail(), 1000u - 104u);  // taken in units of 8 bytes
    void* b = dos::GetMem(896);
    // 896 is a multiple of 8 and exactly what was left: 104 + 896 = 1000.
    EXPECT_EQ(dos::MemAvail(), 0u);
    dos::FreeMem(a, 100);
    EXPECT_EQ(dos::MemAvail(), 104u);
    try {
        // 104 bytes are free, so a request of 105 is the smallest that cannot fit.
        dos::GetMem(105);
        FAIL() << "GetMem beyond the heap returned";
    } catch (const Halted& h) {
        EXPECT_EQ(h.code, dos::ErrOutOfMemory);
    }
    dos::FreeMem(b, 896);
    try {
        dos::FreeMem(b, 896);
        FAIL() << "a second FreeMem of the same block returned";
    } catch (const Halted& h) {
        EXPECT_EQ(h.code, dos::ErrInvalidPointer);
    }
    dos::GetMem(8);  // still held: Reset releases it
    dos::Reset();
    EXPECT_EQ(dos::MemAvail(), dos::DefaultHeapSize);
}

TEST_F(DosRuntimeTest, CommandLineAndEnvironment) {
    char arg0[] = "filtrace", arg1[] = "7", arg2[] = "quick";
    char* argv[] = {arg0, arg1, arg2};
    dos::SetCommandLine(3, argv);
    // The program's own name is parameter 0 and is not counted. Numbers outside the range give an
    // empty string.
    EXPECT_EQ(dos::ParamCount(), 2);
    EXPECT_EQ(dos::ParamStr(0), "filtrace");
    EXPECT_EQ(dos::ParamStr(1), "7");
    EXPECT_EQ(dos::ParamStr(2), "quick");
    EXPECT_EQ(dos::ParamStr(3), "");
    EXPECT_EQ(dos::ParamStr(-1), "");
    dos::Reset();
    EXPECT_EQ(dos::ParamCount(), 0);
    EXPECT_EQ(dos::ParamStr(1), "");

    EXPECT_EQ(dos::GetEnv("DOS_DRIVE_C"), root_);
    EXPECT_EQ(dos::GetEnv("DOS_DRIVE_D"), "");
}

struct ClockReading {
    uint16_t year, month, day, dow, hour, minute, second, hundredths;
};

ClockReading ReadClock() {
    ClockReading r{};
    dos::GetDate(r.year, r.month, r.day, r.dow);
    dos::GetTime(r.hour, r.minute, r.second, r.hundredths);
    return r;
}

TEST_F(DosRuntimeTest, FakeClockMovesOnlyWhenTold) {
    timer::UseFakeClock(1996, 3, 7, 9, 5, 0);
    ClockReading r = ReadClock();
    // The weekday counts from Sunday as 0, so this Thursday is 4.
    EXPECT_EQ(
        std::vector<int>({r.year, r.month, r.day, r.dow, r.hour, r.minute, r.second, r.hundredths}),
        std::vector<int>({1996, 3, 7, 4, 9, 5, 0, 0}));
    uint64_t start = timer::Milliseconds();
    EXPECT_EQ(timer::Milliseconds(), start);
    timer::AdvanceFakeClock(61500);
    // Sleeping moves the fake clock as well: 61500 + 250 = 61750 ms, or 1 minute 1.75 seconds,
    // which takes 9:05:00 to 9:06:01.75.
    timer::SleepMs(250);
    r = ReadClock();
    EXPECT_EQ(std::vector<int>({r.hour, r.minute, r.second, r.hundredths}),
              std::vector<int>({9, 6, 1, 75}));
    EXPECT_EQ(timer::Milliseconds(), start + 61750);

    timer::UseFakeClock(1999, 12, 31, 23, 59, 59);
    EXPECT_GE(timer::Milliseconds(), start + 61750);  // never runs backwards
    // One second carries through every field, from the minute up to the year.
    timer::AdvanceFakeClock(1000);
    r = ReadClock();
    EXPECT_EQ(std::vector<int>({r.year, r.month, r.day, r.dow, r.hour, r.minute, r.second}),
              std::vector<int>({2000, 1, 1, 6, 0, 0, 0}));
}

TEST_F(DosRuntimeTest, FakeClockStepLetsBusyLoopsSeeTimePass) {
    timer::UseFakeClock(2024, 1, 1, 12, 0, 0);
    timer::SetFakeClockStep(10);
    uint64_t start = timer::Milliseconds();
    int reads = 0;
    // Each reading moves the clock by 10 ms. The 99th reading in the loop is 990 past start and is
    // counted; the 100th is 1000 past it and ends the loop.
    while (timer::Milliseconds() - start < 1000)
        ++reads;
    EXPECT_EQ(reads, 99);
    uint16_t h, m, s, cs;
    dos::GetTime(h, m, s, cs);
    EXPECT_EQ(s, 1);
}

// The exit procedures take no arguments, so they log to this shared list, which each test clears
// first.
std::vector<std::string> ran;
void ProcA() {
    // Logs the exit code as well, to show what code a procedure sees when it runs.
    ran.push_back("A" + std::to_string(dos::ExitCode()));
}
void ProcB() {
    ran.push_back("B");
}
void ProcHalts() {
    ran.push_back("H");
    dos::Halt(9);
}
void ProcRunError() {
    ran.push_back("R");
    dos::RunError(dos::ErrShortRead);
}

// Runs something that should end the program and returns its exit code, or -1 if it came back.
int EndWith(void (*how)()) {
    try {
        how();
    } catch (const Halted& h) {
        return h.code;
    }
    return -1;
}

TEST_F(DosRuntimeTest, ExitProcsRunLastInFirstOutOnce) {
    struct Case {
        std::vector<dos::ExitProc> procs;
        void (*end)();
        int code;
        std::vector<std::string> ran;
    };
    // Procedures run from the last added to the first. One that ends the program itself replaces
    // the code without stopping the rest: in the second case H halts with 9, and ProcA still runs
    // and sees 9 instead of 3.
    const Case cases[] = {
        {{ProcA, ProcB}, [] { dos::Halt(3); }, 3, {"B", "A3"}},
        {{ProcA, ProcHalts, ProcB}, [] { dos::Halt(3); }, 9, {"B", "H", "A9"}},
        {{ProcA, ProcRunError, ProcB}, [] { dos::Halt(0); }, 100, {"B", "R", "A100"}},
        {{ProcA}, [] { dos::RunError(dos::ErrOutOfMemory); }, 203, {"A203"}},
    };
    for (const auto& c : cases) {
        // Drops whatever procedures and exit code the case before left.
        dos::Reset();
        ran.clear();
        for (auto p : c.procs)
            dos::AddExitProc(p);
        EXPECT_EQ(EndWith(c.end), c.code);
        EXPECT_EQ(ran, c.ran);
        ran.clear();
        EXPECT_EQ(EndWith([] { dos::Halt(0); }), 0);  // nothing left to run
        EXPECT_TRUE(ran.empty());
    }
}

TEST_F(DosRuntimeTest, RemovedExitProcDoesNotRun) {
    ran.clear();
    dos::AddExitProc(ProcA);
    dos::AddExitProc(ProcB);
    dos::RemoveExitProc(ProcA);
    EXPECT_EQ(EndWith([] { dos::Halt(1); }), 1);
    EXPECT_EQ(ran, std::vector<std::string>({"B"}));
}

TEST_F(DosRuntimeTest, RunErrorReportNamesTheNumber) {
    EXPECT_EQ(dos::RunErrorMessage(100), "Runtime error 100: disk read error");
    EXPECT_EQ(dos::RunErrorMessage(2), "Runtime error 2: file not found");
    EXPECT_EQ(dos::RunErrorMessage(203), "Runtime error 203: out of memory");
    // A number without a known text is reported bare, with no colon.
    EXPECT_EQ(dos::RunErrorMessage(77), "Runtime error 77");
}

}  // namespace
