#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pc/dos/internal.h"
#include "tests/pc/dos_test.h"
#include "tests/support/test_support.h"

namespace {

using DosFileTest = DosTest;

constexpr uint32_t Rec = 151;

// Record i is filled with the byte 'a' + i.
std::string Records(int count, size_t tail = 0) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(Rec, char('a' + i));
    // A tail shorter than Rec makes a partial last record: Records(2, 50) is 2 * 151 + 50 = 352
    // bytes.
    bytes.append(tail, 'z');
    return bytes;
}

TEST_F(DosFileTest, ReadRecordsHandsOutWholeRecordsInBlocks) {
    Put("LOG.DAT", Records(5));
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "C:\\log.dat", Rec), 0);
    std::vector<char> buf(3 * Rec);
    // A start value no read here can give, so a call that leaves the count alone fails the check.
    size_t got = 99;
    ASSERT_EQ(dos::ReadRecords(f, buf.data(), 3, got), 0);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(buf[0], 'a');
    // Index 452 is the last byte of the third record and of the buffer, so the whole block
    // arrived.
    EXPECT_EQ(buf[2 * Rec + Rec - 1], 'c');
    ASSERT_EQ(dos::ReadRecords(f, buf.data(), 3, got), 0);
    ASSERT_EQ(got, 2u);
    // Each call fills the buffer from its start: 'd' lies at 0 and 'e' at 151.
    EXPECT_EQ(buf[Rec], 'e');
    // A block read at a clean end of file succeeds with a count of 0; the single-record read below
    // reports the same place as an error.
    EXPECT_EQ(dos::ReadRecords(f, buf.data(), 3, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(dos::ReadRecord(f, buf.data()), dos::ErrShortRead);
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(dos::Close(f), dos::ErrFileNotOpen);
}

TEST_F(DosFileTest, PartialLastRecordIsShortReadAfterTheWholeOnes) {
    Put("LOG.DAT", Records(2, 50));
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "C:\\LOG.DAT", Rec), 0);
    std::vector<char> buf(10 * Rec);
    size_t got = 0;
    ASSERT_EQ(dos::ReadRecords(f, buf.data(), 10, got), 0);
    EXPECT_EQ(got, 2u);
    // The 50 bytes left over are neither a record nor a clean end, so this second call gives the
    // error that the first one held back.
    EXPECT_EQ(dos::ReadRecords(f, buf.data(), 10, got), dos::ErrShortRead);
    EXPECT_EQ(got, 0u);
    dos::Close(f);

    Put("SHORT.DAT", std::string(Rec - 1, 'x'));
    ASSERT_EQ(dos::OpenRecord(f, "C:\\SHORT.DAT", Rec), 0);
    EXPECT_EQ(dos::ReadRecord(f, buf.data()), dos::ErrShortRead);
    dos::Close(f);
}

TEST_F(DosFileTest, FileSizeCountsWholeRecords) {
    Put("LOG.DAT", Records(2, 50));
    dos::File f;
    size_t records = 99;
    // A file that is not open also sets the count to 0, so a caller that ignores the error does
    // not use an old number.
    EXPECT_EQ(dos::FileSize(f, records), dos::ErrFileNotOpen);
    EXPECT_EQ(records, 0u);
    ASSERT_EQ(dos::OpenRecord(f, "C:\\LOG.DAT", Rec), 0);
    EXPECT_EQ(dos::FileSize(f, records), 0);
    EXPECT_EQ(records, 2u);
    dos::Close(f);
    Put("EMPTY.DAT", "");
    ASSERT_EQ(dos::OpenRecord(f, "C:\\EMPTY.DAT", Rec), 0);
    EXPECT_EQ(dos::FileSize(f, records), 0);
    EXPECT_EQ(records, 0u);
    dos::Close(f);
}

TEST_F(DosFileTest, CreateWriteAndReadBack) {
    dos::File f;
    ASSERT_EQ(dos::CreateRecord(f, "C:\\NODE.7", 4), 0);
    // The record size given at the open decides how much is taken: 4 bytes, without the literal's
    // closing zero.
    EXPECT_EQ(dos::WriteRecord(f, "abcd"), 0);
    EXPECT_EQ(dos::WriteRecord(f, "efgh"), 0);
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(Slurp("NODE.7"), "abcdefgh");
    ASSERT_EQ(dos::CreateRecord(f, "C:\\node.7", 4), 0);  // the existing file, emptied
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(Slurp("NODE.7"), "");
}

TEST_F(DosFileTest, WriteFailureIsWriteFault) {
    Put("NODE.7", "");
    // Stands for a full disk while it is in scope. Creating an empty file still works under it;
    // the first byte written does not.
    FileSizeLimit full(0);
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "C:\\NODE.7", 4), 0);
    EXPECT_EQ(dos::WriteRecord(f, "abcd"), dos::ErrWriteFault);
    dos::Close(f);
    dos::TextFile t;
    ASSERT_EQ(dos::CreateText(t, "C:\\CAPTURE.TXT"), 0);
    EXPECT_EQ(dos::WriteLine(t, "lost"), 0);  // still buffered
    EXPECT_EQ(dos::FlushText(t), dos::ErrWriteFault);
    // Closing after the failed flush reports the fault again instead of success.
    EXPECT_EQ(dos::CloseText(t), dos::ErrWriteFault);
}

// Only a plain file is a DOS file. Every other kind is refused with access
// denied at once: a FIFO without a writer or reader must not hold the open.
TEST_F(DosFileTest, NonRegularFilesAreRefusedWithoutWaiting) {
    std::string fifo = root_ + "/FIFO.DAT";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string sock = root_ + "/SOCK.DAT";
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    MakeDir("DIR.DAT");
    // Devices through links made here: a fault in the check then replaces or
    // writes a link of the test's own, never a node of the machine.
    ASSERT_EQ(symlink("/dev/null", (root_ + "/NULL.DAT").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (root_ + "/ZERO.DAT").c_str()), 0);

    MustNotBlock guard(20);
    for (const char* path : {"C:\\FIFO.DAT", "C:\\fifo.dat", "C:\\SOCK.DAT", "C:\\DIR.DAT",
                             "C:\\NULL.DAT", "C:\\zero.dat"}) {
        SCOPED_TRACE(path);
        dos::File f;
        EXPECT_EQ(dos::OpenRecord(f, path, 151), dos::ErrAccessDenied);
        EXPECT_EQ(dos::CreateRecord(f, path, 151), dos::ErrAccessDenied);
        EXPECT_EQ(f.handle, -1);
        dos::SetFileMode(0);  // read only: the open a FIFO would not hold
        EXPECT_EQ(dos::OpenRecord(f, path, 151), dos::ErrAccessDenied);
        dos::SetFileMode(2);
        dos::TextFile t;
        EXPECT_EQ(dos::OpenText(t, path), dos::ErrAccessDenied);
        EXPECT_EQ(dos::AppendText(t, path), dos::ErrAccessDenied);
        EXPECT_EQ(dos::CreateText(t, path), dos::ErrAccessDenied);
        EXPECT_EQ(t.handle, -1);
        EXPECT_EQ(dos::ReplaceFile(path, "x", 1), dos::ErrAccessDenied);
        EXPECT_FALSE(dos::FindFile(path));
    }
    close(s);
}

// A file opened for reading and writing is blocking again: reads and writes
// are whole, not cut short by a non-blocking descriptor.
TEST_F(DosFileTest, PlainFilesOpenBlocking) {
    Put("A.DAT", "abcd");
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "C:\\A.DAT", 4), 0);
    EXPECT_EQ(fcntl(f.handle, F_GETFL) & O_NONBLOCK, 0);
    dos::Close(f);
    dos::TextFile t;
    ASSERT_EQ(dos::AppendText(t, "C:\\A.DAT"), 0);
    // One comparison checks both flags: appending must be on and non-blocking off.
    EXPECT_EQ(fcntl(t.handle, F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);
    dos::CloseText(t);
}

// A run that ends by a run-time error leaves its files open; the reset
// closes them as DOS did at the end of a process.
TEST_F(DosFileTest, ResetClosesWhatARunLeftOpen) {
    Put("A.DAT", "abcd");
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "C:\\A.DAT", 4), 0);
    dos::TextFile t;
    ASSERT_EQ(dos::OpenText(t, "C:\\A.DAT"), 0);
    // Closed before the reset, so Reset also meets a file that needs no closing.
    dos::File closed;
    ASSERT_EQ(dos::OpenRecord(closed, "C:\\A.DAT", 4), 0);
    ASSERT_EQ(dos::Close(closed), 0);
    dos::Reset();
    // fcntl gives -1 for a descriptor that is not open.
    EXPECT_EQ(fcntl(f.handle, F_GETFD), -1);
    EXPECT_EQ(fcntl(t.handle, F_GETFD), -1);
}

TEST_F(DosFileTest, ReplaceFileIsWholeOrNothing) {
    // New, then replaced, keeping the old file's permissions.
    EXPECT_EQ(dos::ReplaceFile("C:\\NODE.7", "first", 5), 0);
    EXPECT_EQ(Slurp("NODE.7"), "first");
    chmod((root_ + "/NODE.7").c_str(), 0640);
    EXPECT_EQ(dos::ReplaceFile("c:\\node.7", "second!", 7), 0);
    EXPECT_EQ(Slurp("NODE.7"), "second!");
    struct stat st;
    ASSERT_EQ(stat((root_ + "/NODE.7").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    {
        // A full disk keeps the old content and leaves nothing beside it.
        FileSizeLimit full(3);
        EXPECT_EQ(dos::ReplaceFile("C:\\NODE.7", "third", 5), dos::ErrWriteFault);
    }
    EXPECT_EQ(Slurp("NODE.7"), "second!");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
        EXPECT_EQ(entry.path().filename(), "NODE.7");
        ++files;
    }
    EXPECT_EQ(files, 1u);

    EXPECT_EQ(dos::ReplaceFile("C:\\NO\\NODE.7", "x", 1), dos::ErrPathNotFound);
}

// Both ways of a replacement (a file without a name until the rename, or
// one made under its name beside the file) leave only the file; and a
// replacement that a killed door left beside it goes with the next one,
// when its process no longer runs.
TEST_F(DosFileTest, ReplaceFileLeavesNothingBeside) {
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string deadPid = std::to_string(dead), livePid = std::to_string(getppid());
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named from the start" : "named for the rename");
        dos::internal::UseNamedReplacements(named);
        const std::vector<std::string> stay = {
            "NODE.7.new" + livePid + "-0",  // a door that is writing its own
            "NODE.7.newx-1",
            "NODE.7.new12-",
            "NODE.7.new-3",
            "NODE.7.new" + deadPid + "-2x",
            "NODE.70.new" + deadPid + "-0",
            "OTHER.7.new" + deadPid + "-0",
        };
        for (const std::string& name : stay)
            Put(name, "kept");
        Put("NODE.7.new" + deadPid + "-0", "left by a killed door");
        Put("NODE.7.new" + deadPid + "-15", "left by a killed door");
        // Whether the bytes went into a file that had a name meanwhile.
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, root_.c_str(), IN_MODIFY), 0);
        ASSERT_EQ(dos::ReplaceFile("C:\\NODE.7", "fresh", 5), 0);
        EXPECT_EQ(Slurp("NODE.7"), "fresh");
        alignas(inotify_event) char events[4096];
        ssize_t got = read(watch, events, sizeof events);
        close(watch);
        std::string written;
        for (ssize_t at = 0; at < got;) {
            auto* e = reinterpret_cast<inotify_event*>(events + at);
            // A file without a name shows as "#" and its inode number.
            if (e->len > 0 && e->name[0] != '#') written += std::string(e->name) + " ";
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
        EXPECT_EQ(written.empty(), !named) << "written under a name: " << written;
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(root_))
            files.insert(entry.path().filename());
        std::set<std::string> want(stay.begin(), stay.end());
        want.insert("NODE.7");
        EXPECT_EQ(files, want);
        for (const std::string& name : stay)
            std::filesystem::remove(root_ + "/" + name);
    }
}

TEST_F(DosFileTest, OpenModeIsKeptForLaterOpens) {
    Put("CONFIG.1", "x");
    dos::File f;
    EXPECT_EQ(dos::FileMode(), 2);
    ASSERT_EQ(dos::OpenRecord(f, "C:\\CONFIG.1", 1), 0);
    EXPECT_EQ(f.openMode, 2);
    dos::Close(f);
    // 66 is 64 + 2: the low part is still the read/write mode 2, and openMode keeps the whole
    // number.
    dos::SetFileMode(66);
    ASSERT_EQ(dos::OpenRecord(f, "C:\\CONFIG.1", 1), 0);
    EXPECT_EQ(f.openMode, 66);
    EXPECT_EQ(dos::WriteRecord(f, "y"), 0);  // still read/write
    dos::Close(f);
    dos::Reset();
    EXPECT_EQ(dos::FileMode(), 2);
}

std::vector<std::string> ReadAllLines(dos::TextFile& t) {
    std::vector<std::string> lines;
    std::string line;
    // The end must be asked for before each read, since ReadLine past the end returns an empty
    // line without an error and would not stop the loop.
    while (!dos::TextEof(t)) {
        EXPECT_EQ(dos::ReadLine(t, line), 0);
        lines.push_back(line);
    }
    return lines;
}

TEST_F(DosFileTest, TextLinesEndAtCrLfOrCrLfAndCtrlZEndsTheFile) {
    std::string longLine(16383, 'x');  // its CR LF straddles the read-ahead block
    // CR, LF and the pair each end one line, so "A\n\r\nB\r\r" gives A, an empty line, B and
    // another empty line, with no extra line at the end. The literals are split after \x1A because
    // a following C would be read as a further hex digit.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB\nC", {"A", "B", "C"}},
        {"A\n\r\nB\r\r", {"A", "", "B", ""}},
        {"A\r\nB\x1A"
         "C\r\n",
         {"A", "B"}},
        {"\x1A"
         "A\r\n",
         {}},
        {"", {}},
        {longLine + "\r\ny", {longLine, "y"}},
    };
    for (const auto& [bytes, lines] : cases) {
        Put("T.TXT", bytes);
        dos::TextFile t;
        ASSERT_EQ(dos::OpenText(t, "C:\\T.TXT"), 0);
        EXPECT_EQ(ReadAllLines(t), lines) << testing::PrintToString(bytes);
        std::string line = "?";
        EXPECT_EQ(dos::ReadLine(t, line), 0);  // past the end: empty, no error
        EXPECT_EQ(line, "");
        EXPECT_EQ(dos::CloseText(t), 0);
    }
}

TEST_F(DosFileTest, ReadCharGivesStoredBytesAndCtrlZAtTheEnd) {
    Put("T.TXT",
        "A\r\nB\x1A"
        "C");
    dos::TextFile t;
    ASSERT_EQ(dos::OpenText(t, "C:\\T.TXT"), 0);
    std::string seen;
    char c = 0;
    // The fifth read gives the stored Ctrl-Z and the sixth gives it again: the mark is not passed,
    // so the C behind it stays out of reach.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dos::ReadChar(t, c), 0);
        seen += c;
    }
    EXPECT_EQ(seen, "A\r\nB\x1A\x1A");
    EXPECT_TRUE(dos::TextEof(t));
    dos::CloseText(t);
}

TEST_F(DosFileTest, TextOutputIsBufferedWithCrLfLineEnds) {
    dos::TextFile t;
    ASSERT_EQ(dos::CreateText(t, "C:\\LOG7.TXT"), 0);
    EXPECT_EQ(dos::WriteText(t, "ab"), 0);
    EXPECT_EQ(dos::WriteLine(t, "c"), 0);
    EXPECT_EQ(Slurp("LOG7.TXT"), "");
    EXPECT_EQ(dos::FlushText(t), 0);
    EXPECT_EQ(Slurp("LOG7.TXT"), "abc\r\n");
    EXPECT_EQ(dos::WriteLine(t, ""), 0);
    char c;
    EXPECT_EQ(dos::ReadChar(t, c), dos::ErrNotOpenForInput);
    EXPECT_EQ(dos::CloseText(t), 0);
    EXPECT_EQ(Slurp("LOG7.TXT"), "abc\r\n\r\n");
}

TEST_F(DosFileTest, AppendWritesOverTheEndMark) {
    Put("VELCAP.1", "old\r\n\x1A");
    dos::TextFile t;
    ASSERT_EQ(dos::AppendText(t, "C:\\VELCAP.1"), 0);
    // Had the old Ctrl-Z stayed, the new line would lie behind the end mark, where ReadLine does
    // not go.
    EXPECT_EQ(dos::WriteLine(t, "new"), 0);
    EXPECT_EQ(dos::CloseText(t), 0);
    EXPECT_EQ(Slurp("VELCAP.1"), "old\r\nnew\r\n");
    dos::TextFile in;
    ASSERT_EQ(dos::OpenText(in, "C:\\VELCAP.1"), 0);
    EXPECT_EQ(dos::WriteText(in, "x"), dos::ErrNotOpenForOutput);
    dos::CloseText(in);
}

}  // namespace
