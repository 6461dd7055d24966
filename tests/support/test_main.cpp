// The tests' main: the program's end throws instead of exiting, and the
// console stays in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/support/test_support.h"

void ThrowProgramEnded(int code) {
    throw ProgramEnded{code};
}

namespace {

std::map<std::string, TestChild>& Children() {
    static std::map<std::string, TestChild> children;
    return children;
}

}  // namespace

bool RegisterTestChild(const char* name, TestChild child) {
    Children()[name] = child;
    return true;
}

int main(int argc, char** argv) {
    if (const char* child = std::getenv(TestChildVariable())) {
        auto it = Children().find(child);
        if (it == Children().end()) {
            std::fprintf(stderr, "no test child named %s\n", child);
            return 2;
        }
        it->second();
        return 0;
    }
    setenv("DOS_CONSOLE", "none", 1);
    dos::SetHaltHook(ThrowProgramEnded);
    // As the machine wires them, for the tests that reset only DOS and the console.
    crt::SetEndHooks(dos::Halt, [] { dos::RunError(dos::ErrShortRead); });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
