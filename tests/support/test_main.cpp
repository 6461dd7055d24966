// The tests' main: the program's end throws instead of exiting, and the
// console stays in memory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/dos/dos.h"
#include "tests/support/test_support.h"

void ThrowProgramEnded(int code) {
    throw ProgramEnded{code};
}

int main(int argc, char** argv) {
    setenv("DOS_CONSOLE", "none", 1);
    dos::SetHaltHook(ThrowProgramEnded);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
