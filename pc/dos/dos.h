// DOS and the run time as the door saw them: files by DOS path, error
// numbers, memory, environment, command line, date and time, and the program's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// DOS and run-time error numbers.
enum : int {
    ErrNone = 0,
    ErrFileNotFound = 2,
    ErrPathNotFound = 3,
    ErrTooManyFiles = 4,
    ErrAccessDenied = 5,
    ErrInvalidHandle = 6,
    ErrShortRead = 100,   // read past the end of a file or inside a record
    ErrWriteFault = 101,  // disk write error
    ErrFileNotOpen = 103,
    ErrNotOpenForInput = 104,
    ErrNotOpenForOutput = 105,
    ErrOutOfMemory = 203,
    ErrInvalidPointer = 204,  // FreeMem of a block the heap never gave out
};

// --- paths. A DOS path maps to a host path: drive letter through DOS_DRIVE_<L>,
// backslashes as separators, each component matched exactly first and then
// case-blind. The last component need not exist (create).
int MapPath(std::string_view dosPath, std::string& hostPath);
// Directory search for a normal file (attribute archive).
bool FindFile(std::string_view dosPath);

// --- the open mode that record files are opened with: 2 (compatibility,
// read/write) until capture starts, 66 (read/write, deny none) after.
uint8_t FileMode();
void SetFileMode(uint8_t mode);

// --- record files (typed and untyped files of fixed-size records).
struct File {
    int handle = -1;
    uint32_t recordSize = 128;
    std::string hostPath;
    uint8_t openMode = 0;  // FileMode() when it was opened
};
int OpenRecord(File& f, std::string_view dosPath, uint32_t recordSize);    // existing file
int CreateRecord(File& f, std::string_view dosPath, uint32_t recordSize);  // new or truncated
// Writes a whole file or nothing: the bytes go to a new file beside it, which
// then takes its place, so a full disk leaves the old file as it was. The new
// file has no name until it is whole on the disk (where the file system has
// such files), and one left beside the file by a process that no longer
// runs is removed.
int ReplaceFile(std::string_view dosPath, const void* data, size_t size);
// The same for a file named by its host path.
int ReplaceHostFile(const std::string& hostPath, const void* data, size_t size);
int ReadRecord(File& f, void* buffer);  // ErrShortRead at the end or inside a record
// Reads up to maxRecords whole records in one go; got is the number read. At the
// end of the file got is 0 and the result 0; a partial last record is ErrShortRead
// (after the whole records before it have been handed out).
int ReadRecords(File& f, void* buffer, size_t maxRecords, size_t& got);
int FileSize(File& f, size_t& records);  // whole records in the file
int WriteRecord(File& f, const void* buffer);
int Close(File& f);

// --- text files: CR LF line ends on output; on input a line ends at CR, LF or
// CR LF, and Ctrl-Z ends the file.
struct TextFile {
    int handle = -1;
    bool writing = false;
    bool atEof = false;
    std::string hostPath;
    std::string buffer;  // read-ahead or pending output
    size_t pos = 0;
};
int OpenText(TextFile& f, std::string_view dosPath);    // read
int AppendText(TextFile& f, std::string_view dosPath);  // write at the end
int CreateText(TextFile& f, std::string_view dosPath);  // write, new or truncated
bool TextEof(TextFile& f);                              // physical end or Ctrl-Z
int ReadChar(TextFile& f, char& c);  // next byte as stored (CR and LF included); 26 at the end
int ReadLine(TextFile& f, std::string& line);  // without its line end
int WriteText(TextFile& f, std::string_view text);
int WriteLine(TextFile& f, std::string_view text);  // text and CR LF
int FlushText(TextFile& f);
int CloseText(TextFile& f);

// --- memory. The program's heap has a fixed size, as under DOS.
void* GetMem(size_t size);               // ends the program with run-time error 203 when it cannot
void FreeMem(void* block, size_t size);  // run-time error 204 for a block not given out
size_t MemAvail();
void SetHeapSize(size_t bytes);  // tests; the blocks already given out still count
constexpr size_t DefaultHeapSize = 327680;

// --- environment and command line.
std::string GetEnv(std::string_view name);
void SetCommandLine(int argc, char** argv);
int ParamCount();
std::string ParamStr(int n);  // 1-based (0 is the program); empty when absent

// --- date and time of day, read from the PC's timer (pc/timer).
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);

// --- the program's end. Exit procedures run last-in first-out on every end,
// also after a run-time error. The halt hook is the process exit; tests put
// one in that throws.
using ExitProc = void (*)();
void AddExitProc(ExitProc proc);
void RemoveExitProc(ExitProc proc);
[[noreturn]] void Halt(int code);
// The exit code of the end in progress (0 before any), for exit procedures.
int ExitCode();
using HaltHook = void (*)(int code);
HaltHook SetHaltHook(HaltHook hook);  // returns the previous hook
// Where the run-time error report's line goes: the machine puts the local
// screen there. Without a hook the line is not shown.
using ConsoleHook = void (*)(std::string_view line);
ConsoleHook SetConsoleHook(ConsoleHook hook);  // returns the previous hook
// The run-time error report: one line through the console hook, exit
// procedures, exit with the number.
[[noreturn]] void RunError(int code);
std::string RunErrorMessage(int code);  // the report's line
// Ends the program with the report when code is not 0 (unchecked I/O).
inline void CheckIo(int code) {
    if (code != 0) RunError(code);
}

// Puts every piece of DOS state back as at start (tests): open mode 2, no exit
// procedures, the whole heap (blocks still held are released), every file
// still open closed, the timer's real clock, no command line. The halt and console
// hooks stay as set.
void Reset();

}  // namespace dos
