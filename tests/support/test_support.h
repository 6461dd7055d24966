// What every test binary shares: the program's end as an exception.
#pragma once

// Thrown by the tests' halt hook where the real program would exit; a test
// catches it to see the exit code.
struct ProgramEnded {
    int code;
};

// The tests' halt hook (installed by the tests' main).
void ThrowProgramEnded(int code);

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
