// What every fuzz harness shares: the machine and the kit back at their
// start for each input, the program's end as an exception, a BBS tree on
// drive C: with VELDAN set, the fake clock, and the input read as a script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/fixture/fixture.h"

// The tree of the process, made on first use; the kit reset for the next
// input: every module at its start, the fake clock at 12:00:00 on 7 March
// 1996 moving 50 ms on every read (so that any key wait ends by the idle
// time-out instead of polling for ever), no command line.
fixture::BbsTree& FuzzTree();
void FuzzReset();

// A door in the middle of a call without StartDoor: the kit's memory, an
// ANSI caller on the scripted FOSSIL port 1 with an hour left, the more
// and page prompts in the string table, a 25-row local screen without
// status line, and the capture file VELCAP.1 open.
void FuzzRemoteDoor();

// A property that does not hold: the message on standard error, then abort,
// which libFuzzer takes as a finding and the corpus replay as a failure.
[[noreturn]] void FuzzFail(const char* what, const char* file, int line);
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : FuzzFail(#cond, __FILE__, __LINE__))

// The input read front to back; past its end every read gives zeros or
// nothing.
class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte();
    std::string Take(size_t n);
    std::string Rest();
    size_t Left() const { return size_ - pos_; }
    // Where to cut a text of length n into pieces: increasing offsets strictly
    // inside it, at most `most`, taken from the input.
    std::vector<size_t> Cuts(size_t n, size_t most = 8);

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The text cut at those offsets; offsets not inside it are passed over.
std::vector<std::string_view> Pieces(std::string_view text, const std::vector<size_t>& cuts);

// The local screen: video memory of the whole screen, the window and the
// cursor, for comparing two runs.
std::string LocalScreenState();
// The cursor is inside the current window, and the window inside the screen.
bool CursorInsideWindow();
