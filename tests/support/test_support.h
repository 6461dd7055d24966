// What every test binary shares: the program's end as an exception.
#pragma once

#include <optional>

#include "tools/fixture/fixture.h"

// Thrown by the tests' halt hook where the real program would exit; a test
// catches it to see the exit code.
struct ProgramEnded {
    int code;
};

// The tests' halt hook (installed by the tests' main).
void ThrowProgramEnded(int code);

// Runs f; the exit code when it ended the program, nothing when it returned.
template <typename F>
std::optional<int> EndCode(F&& f) {
    try {
        f();
    } catch (const ProgramEnded& end) {
        return end.code;
    }
    return std::nullopt;
}

// A program that a test runs as a child process of its own binary: started
// with FILTRACE_TEST_CHILD=<name> in its environment, the binary runs the
// child registered under that name instead of its tests. A child is not a
// test, so it neither counts nor passes in the suite.
using TestChild = void (*)();
bool RegisterTestChild(const char* name, TestChild child);
#define TEST_CHILD(name)                                            \
    void TestChild_##name();                                        \
    [[maybe_unused]] static const bool testChildRegistered_##name = \
        RegisterTestChild(#name, TestChild_##name);                 \
    void TestChild_##name()
// The environment setting that starts the named child.
inline const char* TestChildVariable() {
    return "FILTRACE_TEST_CHILD";
}

// While it lives, every write past this many bytes of a file fails as on a
// full disk (EFBIG; the signal that would end the process is ignored).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    unsigned long savedSoft_;
    void (*savedSignal_)(int);
};

// Ends the process (a failed test) when the scope has not been left after
// this many seconds: for code that must not block, so that a regression fails
// at once rather than at ctest's time-out.
class MustNotBlock {
  public:
    explicit MustNotBlock(unsigned seconds);
    ~MustNotBlock();
    MustNotBlock(const MustNotBlock&) = delete;
    MustNotBlock& operator=(const MustNotBlock&) = delete;
};

// A loopback TCP port that is free now (see fixture::FreeTcpPort).
using fixture::FreeTcpPort;
