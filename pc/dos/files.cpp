// Record files and text files by DOS path, with DOS error numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <set>

#include "pc/dos/dos.h"
#include "pc/dos/internal.h"

namespace dos {
namespace {

constexpr uint8_t DefaultFileMode = 2;
constexpr uint8_t AccessMask = 0x07;  // low bits of a DOS open mode: 0 read, 1 write, 2 both
constexpr char CtrlZ = 26;
constexpr size_t TextBlock = 16384;
// DOS marked the end of a text file with Ctrl-Z; appending writes over it.
constexpr off_t CtrlZSearch = 128;

uint8_t fileMode = DefaultFileMode;
bool namedTempOnly = false;  // the tests' way to ReplaceFile's second way

// The handles the program holds, so that a reset closes what a run left open
// (as DOS closed a process's files at its end): a run-time error ends with
// its files still open.
std::set<int> openHandles;

void Opened(int h) {
    openHandles.insert(h);
}

int HostAccess(uint8_t mode) {
    switch (mode & AccessMask) {
        case 0:
            return O_RDONLY;
        case 1:
            return O_WRONLY;
        default:
            return O_RDWR;
    }
}

// Opens a mapped path. Only a regular file is a DOS file: a directory, FIFO,
// socket or device is refused with access denied, and the open never waits
// (a FIFO without a writer would hold the door for ever). The stat spares a
// device the open; the fstat closes the race with a rename.
int OpenHost(std::string_view dosPath, int flags, std::string& hostPath, int& fd) {
    internal::FinalName final;
    struct stat st;
    int err = internal::MapPath(dosPath, hostPath, final, st);
    if (err != ErrNone) return err;
    // The directory was read and holds no such name: the open's answer.
    if (final == internal::FinalName::Missing && (flags & O_CREAT) == 0) return ErrFileNotFound;
    // Not even opened: opening some devices has effects of its own. The
    // status MapPath took serves when it has one.
    bool known = final == internal::FinalName::Found ||
                 (final == internal::FinalName::Unknown && stat(hostPath.c_str(), &st) == 0);
    if (known && !S_ISREG(st.st_mode)) return ErrAccessDenied;
    int h = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (h < 0) return internal::OpenError(errno);  // ENXIO: a FIFO without a reader
    if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(h, F_SETFL, flags & O_APPEND) != 0) {
        close(h);
        return ErrAccessDenied;
    }
    fd = h;
    Opened(h);
    return ErrNone;
}

// Reads up to want bytes, retrying short reads until the end of the file.
int ReadFully(int fd, char* to, size_t want, size_t& got) {
    got = 0;
    while (got < want) {
        ssize_t n = read(fd, to + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF ? ErrInvalidHandle : ErrShortRead;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    return ErrNone;
}

int WriteFully(int fd, const char* from, size_t size, size_t& done) {
    done = 0;
    while (done < size) {
        ssize_t n = write(fd, from + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF ? ErrInvalidHandle : ErrWriteFault;
        }
        if (n == 0) return ErrWriteFault;
        done += size_t(n);
    }
    return ErrNone;
}

int CloseHandle(int& handle) {
    int h = handle;
    handle = -1;
    { openHandles.erase(h); }
    if (close(h) == 0) return ErrNone;
    return errno == EBADF ? ErrInvalidHandle : ErrWriteFault;
}

// Makes the read-ahead hold at least one byte unless the file has ended.
int FillText(TextFile& f) {
    if (f.pos < f.buffer.size()) return ErrNone;
    f.buffer.resize(TextBlock);
    f.pos = 0;
    size_t got = 0;
    ssize_t n;
    do {
        n = read(f.handle, f.buffer.data(), f.buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n > 0) got = size_t(n);
    f.buffer.resize(got);
    if (n < 0) return errno == EBADF ? ErrInvalidHandle : ErrShortRead;
    return ErrNone;
}

int CheckInput(const TextFile& f) {
    if (f.handle < 0) return ErrFileNotOpen;
    return f.writing ? ErrNotOpenForInput : ErrNone;
}

int CheckOutput(const TextFile& f) {
    if (f.handle < 0) return ErrFileNotOpen;
    return f.writing ? ErrNone : ErrNotOpenForOutput;
}

int StartText(TextFile& f, std::string_view dosPath, int flags, bool writing) {
    f = TextFile{};
    int fd = -1;
    int err = OpenHost(dosPath, flags, f.hostPath, fd);
    if (err != ErrNone) return err;
    f.handle = fd;
    f.writing = writing;
    return ErrNone;
}

// Cuts a file at the first Ctrl-Z of its last block, so appended text follows
// the text rather than the end mark.
void DropEndMark(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    off_t from = st.st_size > CtrlZSearch ? st.st_size - CtrlZSearch : 0;
    char tail[CtrlZSearch];
    ssize_t n = pread(fd, tail, size_t(st.st_size - from), from);
    if (n <= 0) return;
    const void* mark = std::memchr(tail, CtrlZ, size_t(n));
    if (mark == nullptr) return;
    int r = ftruncate(fd, from + (static_cast<const char*>(mark) - tail));
    (void)r;  // an end mark that stays is harmless
}

}  // namespace

namespace internal {

int OpenError(int err) {
    switch (err) {
        case ENOENT:
            return ErrFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ErrPathNotFound;
        case EMFILE:
        case ENFILE:
            return ErrTooManyFiles;
        default:  // EACCES, EPERM, EISDIR, EROFS, ETXTBSY and the like
            return ErrAccessDenied;
    }
}

void ResetFiles() {
    fileMode = DefaultFileMode;
    namedTempOnly = false;
    for (int h : openHandles)
        close(h);
    openHandles.clear();
}

}  // namespace internal

uint8_t FileMode() {
    return fileMode;
}
void SetFileMode(uint8_t mode) {
    fileMode = mode;
}

// --- record files

int OpenRecord(File& f, std::string_view dosPath, uint32_t recordSize) {
    f = File{};
    f.recordSize = recordSize;
    f.openMode = fileMode;
    int fd = -1;
    int err = OpenHost(dosPath, HostAccess(f.openMode), f.hostPath, fd);
    if (err == ErrNone) f.handle = fd;
    return err;
}

int CreateRecord(File& f, std::string_view dosPath, uint32_t recordSize) {
    f = File{};
    f.recordSize = recordSize;
    f.openMode = DefaultFileMode;
    int fd = -1;
    int err = OpenHost(dosPath, O_RDWR | O_CREAT | O_TRUNC, f.hostPath, fd);
    if (err == ErrNone) f.handle = fd;
    return err;
}

namespace {

// The replacement's name while it is linked in beside the file, before the
// rename: the file's name, ".new", the process number and a serial.
std::string BesideName(const std::string& hostPath) {
    static unsigned serial = 0;
    return hostPath + ".new" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

// The process number in a replacement's name left beside the file, or 0
// when the entry is no such name.
pid_t BesideOwner(std::string_view entry, std::string_view base) {
    constexpr std::string_view Tag = ".new";
    if (entry.size() <= base.size() + Tag.size() || entry.substr(0, base.size()) != base ||
        entry.substr(base.size(), Tag.size()) != Tag)
        return 0;
    std::string_view rest = entry.substr(base.size() + Tag.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9)
        return 0;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != dash && !(rest[i] >= '0' && rest[i] <= '9')) return 0;
    return pid_t(std::stol(std::string(rest.substr(0, dash))));
}

// A door killed between the link and the rename leaves its replacement
// beside the file; one whose process no longer runs is removed.
void RemoveDeadReplacements(const std::string& dir, const std::string& base) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        pid_t owner = BesideOwner(e->d_name, base);
        if (owner <= 0 || owner == getpid()) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// The replacement's content, permissions and owner, on the disk.
int WriteReplacement(int h, const struct stat* old, const void* data, size_t size) {
    if (old) {
        // The replacement keeps the old file's permissions and, where allowed,
        // its owner, so the BBS can still rewrite it.
        int r = fchmod(h, old->st_mode & 07777);
        r = fchown(h, old->st_uid, old->st_gid);
        (void)r;
    }
    size_t done = 0;
    int err = WriteFully(h, static_cast<const char*>(data), size, done);
    if (err == ErrNone && fsync(h) != 0) err = ErrWriteFault;
    return err;
}

}  // namespace

void internal::UseNamedReplacements(bool on) {
    namedTempOnly = on;
}

int ReplaceFile(std::string_view dosPath, const void* data, size_t size) {
    std::string hostPath;
    if (int err = MapPath(dosPath, hostPath)) return err;
    return ReplaceHostFile(hostPath, data, size);
}

int ReplaceHostFile(const std::string& hostPath, const void* data, size_t size) {
    struct stat old;
    bool existed = stat(hostPath.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) return ErrAccessDenied;
    size_t slash = hostPath.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
    std::string base = hostPath.substr(slash + 1);
    std::string beside;
    // Where the file system has files without a name, the replacement is
    // one until it is whole on the disk, and is named only for the rename:
    // a kill during the write and its fsync leaves nothing behind.
    int h = namedTempOnly ? -1 : open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (h >= 0) {
        std::string self = "/proc/self/fd/" + std::to_string(h);
        std::string name = BesideName(hostPath);
        int err = WriteReplacement(h, existed ? &old : nullptr, data, size);
        if (err == ErrNone &&
            linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            beside = name;
        if (close(h) != 0 && err == ErrNone) err = ErrWriteFault;
        if (err != ErrNone) {
            if (!beside.empty()) unlink(beside.c_str());
            return err;
        }
    }
    if (beside.empty()) {
        // No such file, or no way to name it: made under its name beside the file.
        beside = BesideName(hostPath);
        h = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (h < 0) return internal::OpenError(errno);
        int err = WriteReplacement(h, existed ? &old : nullptr, data, size);
        if (close(h) != 0 && err == ErrNone) err = ErrWriteFault;
        if (err != ErrNone) {
            unlink(beside.c_str());
            return err;
        }
    }
    if (rename(beside.c_str(), hostPath.c_str()) != 0) {
        unlink(beside.c_str());
        return ErrWriteFault;
    }
    // The rename itself reaches the disk with its directory.
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        int r = fsync(d);
        (void)r;
        close(d);
    }
    RemoveDeadReplacements(dir, base);
    return ErrNone;
}

int ReadRecord(File& f, void* buffer) {
    size_t got = 0;
    int err = ReadRecords(f, buffer, 1, got);
    if (err == ErrNone && got == 0) return ErrShortRead;
    return err;
}

int ReadRecords(File& f, void* buffer, size_t maxRecords, size_t& got) {
    got = 0;
    if (f.handle < 0) return ErrFileNotOpen;
    if (f.recordSize == 0 || maxRecords == 0) return ErrNone;
    size_t most = size_t(SSIZE_MAX) / f.recordSize;
    if (maxRecords > most) maxRecords = most;
    size_t bytes = 0;
    int err = ReadFully(f.handle, static_cast<char*>(buffer), maxRecords * f.recordSize, bytes);
    if (err != ErrNone) return err;
    got = bytes / f.recordSize;
    size_t partial = bytes % f.recordSize;
    if (partial == 0) return ErrNone;
    if (got == 0) return ErrShortRead;
    // Hand out the whole records first; the next read meets the partial one.
    if (lseek(f.handle, -off_t(partial), SEEK_CUR) < 0) return ErrShortRead;
    return ErrNone;
}

int FileSize(File& f, size_t& records) {
    records = 0;
    if (f.handle < 0) return ErrFileNotOpen;
    struct stat st {};
    if (fstat(f.handle, &st) != 0) return ErrShortRead;
    if (f.recordSize != 0) records = size_t(st.st_size) / f.recordSize;
    return ErrNone;
}

int WriteRecord(File& f, const void* buffer) {
    if (f.handle < 0) return ErrFileNotOpen;
    size_t done = 0;
    return WriteFully(f.handle, static_cast<const char*>(buffer), f.recordSize, done);
}

int Close(File& f) {
    if (f.handle < 0) return ErrFileNotOpen;
    return CloseHandle(f.handle);
}

// --- text files

int OpenText(TextFile& f, std::string_view dosPath) {
    return StartText(f, dosPath, O_RDONLY, false);
}

int AppendText(TextFile& f, std::string_view dosPath) {
    int err = StartText(f, dosPath, O_RDWR | O_APPEND, true);
    if (err == ErrAccessDenied) {
        // A file we may write but not read: append without looking for the mark.
        err = StartText(f, dosPath, O_WRONLY | O_APPEND, true);
        return err;
    }
    if (err == ErrNone) DropEndMark(f.handle);
    return err;
}

int CreateText(TextFile& f, std::string_view dosPath) {
    return StartText(f, dosPath, O_WRONLY | O_CREAT | O_TRUNC, true);
}

bool TextEof(TextFile& f) {
    if (f.handle < 0 || f.writing || f.atEof) return true;
    if (FillText(f) != ErrNone || f.pos >= f.buffer.size()) return true;
    return f.buffer[f.pos] == CtrlZ;
}

int ReadChar(TextFile& f, char& c) {
    c = CtrlZ;
    if (int err = CheckInput(f)) return err;
    if (f.atEof) return ErrNone;
    if (int err = FillText(f)) return err;
    if (f.pos >= f.buffer.size() || f.buffer[f.pos] == CtrlZ) {
        f.atEof = true;
        return ErrNone;
    }
    c = f.buffer[f.pos++];
    return ErrNone;
}

int ReadLine(TextFile& f, std::string& line) {
    line.clear();
    if (int err = CheckInput(f)) return err;
    while (!f.atEof) {
        if (int err = FillText(f)) return err;
        if (f.pos >= f.buffer.size()) {
            f.atEof = true;
            break;
        }
        const char* start = f.buffer.data() + f.pos;
        size_t left = f.buffer.size() - f.pos;
        size_t n = 0;
        while (n < left && start[n] != '\r' && start[n] != '\n' && start[n] != CtrlZ)
            ++n;
        line.append(start, n);
        f.pos += n;
        if (n == left) continue;  // the line goes on in the next block
        char end = f.buffer[f.pos];
        if (end == CtrlZ) {
            f.atEof = true;
            break;
        }
        ++f.pos;
        if (end == '\r') {
            if (int err = FillText(f)) return err;
            if (f.pos < f.buffer.size() && f.buffer[f.pos] == '\n') ++f.pos;
        }
        break;
    }
    return ErrNone;
}

int WriteText(TextFile& f, std::string_view text) {
    if (int err = CheckOutput(f)) return err;
    f.buffer.append(text);
    if (f.buffer.size() >= TextBlock) return FlushText(f);
    return ErrNone;
}

int WriteLine(TextFile& f, std::string_view text) {
    if (int err = CheckOutput(f)) return err;
    f.buffer.append(text);
    f.buffer.append("\r\n");
    if (f.buffer.size() >= TextBlock) return FlushText(f);
    return ErrNone;
}

int FlushText(TextFile& f) {
    if (int err = CheckOutput(f)) return err;
    size_t done = 0;
    int err = WriteFully(f.handle, f.buffer.data(), f.buffer.size(), done);
    // What did not reach the file stays pending for the next flush or close.
    f.buffer.erase(0, done);
    return err;
}

int CloseText(TextFile& f) {
    if (f.handle < 0) return ErrFileNotOpen;
    int err = f.writing ? FlushText(f) : ErrNone;
    int closed = CloseHandle(f.handle);
    f.buffer.clear();
    f.pos = 0;
    f.atEof = false;
    return err != ErrNone ? err : closed;
}

}  // namespace dos
