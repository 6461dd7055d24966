// The tests' main: the program's end throws instead of exiting, and the
// console stays in memory.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("DOS_CONSOLE", "none", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
