// Runs the built door as the BBS would, headless: the sysop's screen kept in
// memory and dumped at the end, the sysop's keys from a file.
#pragma once

#include <map>
#include <string>
#include <vector>

struct DoorRun {
    int exitCode = -1;                // -1 when it did not exit normally (or was killed)
    bool timedOut = false;            // cut short: the time-out passed, or the door waited for keys
    std::string cutShort;             // why, when it was
    std::vector<std::string> screen;  // DOS_SCREEN_DUMP, one row a line
    std::string stdErr;
    // Why it was cut short, the screen and standard error: for a failure's message.
    std::string Report() const;
};

struct DoorStart {
    std::vector<std::string> args;           // after the program's name
    std::map<std::string, std::string> env;  // besides PATH and the DOS_ settings below
    std::string keys;                        // the sysop's key bytes (DOS_KEYBOARD)
    std::string cwd;                         // empty: a fresh temporary directory
    int timeoutSeconds = 60;
};

// Starts FILTRACE_BINARY with a clean environment and DOS_CONSOLE=none,
// waits for its end and collects the results. A door that sleeps on after
// its keys are used up (nothing else can reach it) is ended with SIGTERM,
// so that its screen is dumped; one still running at the time-out is killed.
DoorRun RunDoorProgram(const DoorStart& start);

// The index of the first row at or after from that equals text; -1 if none.
int FindRow(const std::vector<std::string>& screen, const std::string& text, int from = 0);

// CP437 glyphs the start-up screens use, as UTF-8.
inline const std::string RuleGlyph = "\xE2\x94\x80";    // 196
inline const std::string BulletGlyph = "\xE2\x96\xA0";  // 254
