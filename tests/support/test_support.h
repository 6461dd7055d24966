// What every test binary shares: the program's end as an exception.
#pragma once

// Thrown by the tests' halt hook where the real program would exit; a test
// catches it to see the exit code.
struct ProgramEnded {
    int code;
};

// The tests' halt hook (installed by the tests' main).
void ThrowProgramEnded(int code);
