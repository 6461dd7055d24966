// The program's end: exit procedures, the halt hook, and the run-time error
// report for the fatal errors that the kit does not check.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/internal.h"
#include "pc/timer/timer.h"

namespace dos {
namespace {

[[noreturn]] void ExitProcess(int code) {
    std::fflush(nullptr);
    _exit(code);
}

std::vector<ExitProc> exitProcs;
int exitCode = 0;
HaltHook haltHook = nullptr;
ConsoleHook consoleHook = nullptr;
bool reporting = false;

const char* Describe(int code) {
    switch (code) {
        case ErrFileNotFound:
            return "file not found";
        case ErrPathNotFound:
            return "path not found";
        case ErrTooManyFiles:
            return "too many open files";
        case ErrAccessDenied:
            return "file access denied";
        case ErrInvalidHandle:
            return "invalid file handle";
        case ErrShortRead:
            return "disk read error";
        case ErrWriteFault:
            return "disk write error";
        case ErrFileNotOpen:
            return "file not open";
        case ErrNotOpenForInput:
            return "file not open for input";
        case ErrNotOpenForOutput:
            return "file not open for output";
        case ErrOutOfMemory:
            return "out of memory";
        case ErrInvalidPointer:
            return "invalid pointer operation";
        default:
            return nullptr;
    }
}

}  // namespace

void AddExitProc(ExitProc proc) {
    if (proc != nullptr) exitProcs.push_back(proc);
}

void RemoveExitProc(ExitProc proc) {
    auto it = std::find(exitProcs.rbegin(), exitProcs.rend(), proc);
    if (it != exitProcs.rend()) exitProcs.erase(std::next(it).base());
}

int ExitCode() {
    return exitCode;
}

// Each procedure leaves the list before it runs, so a Halt or RunError from
// inside one goes on with the rest and never runs any procedure twice.
void Halt(int code) {
    exitCode = code;
    while (!exitProcs.empty()) {
        ExitProc proc = exitProcs.back();
        exitProcs.pop_back();
        proc();
    }
    if (haltHook != nullptr) haltHook(exitCode);
    ExitProcess(exitCode);
}

HaltHook SetHaltHook(HaltHook hook) {
    HaltHook old = haltHook;
    haltHook = hook;
    return old;
}

ConsoleHook SetConsoleHook(ConsoleHook hook) {
    ConsoleHook old = consoleHook;
    consoleHook = hook;
    return old;
}

std::string RunErrorMessage(int code) {
    std::string line = "Runtime error " + std::to_string(code);
    if (const char* what = Describe(code)) {
        line += ": ";
        line += what;
    }
    return line;
}

void RunError(int code) {
    // A report that itself fails (the console out of memory) must not recurse.
    if (!reporting) {
        reporting = true;
        if (consoleHook != nullptr) consoleHook(RunErrorMessage(code));
        reporting = false;
    }
    Halt(code);
}

namespace internal {

void ResetExit() {
    exitProcs.clear();
    exitCode = 0;
    reporting = false;
}

}  // namespace internal

void Reset() {
    internal::ResetFiles();
    internal::ResetMemory();
    internal::ResetEnvironment();
    timer::Reset();
    internal::ResetExit();
}

}  // namespace dos
