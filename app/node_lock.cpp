// The node's lock file holds the process number of the door that has it, for
// the message that a second door gives.
#include "app/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/records/helpers.h"
#include "pc/dos/dos.h"

namespace {

std::string NodeFile(const std::string& stem, int node) {
    return NoTrailingSlash(dos::GetEnv("VELDAN")).str() + "\\" + stem + "." + std::to_string(node);
}

// What a door leaves in its lock: its process number and a line feed. Only
// such a text (or nothing) is the door's own to write over.
bool IsDoorsNumber(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!(text[i] >= '0' && text[i] <= '9') && !(text[i] == '\n' && i + 1 == n)) return false;
    return true;
}

std::string HolderOf(int fd) {
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return {};
    std::string pid(text, size_t(n));
    pid = pid.substr(0, pid.find_first_not_of("0123456789"));
    return pid.empty() ? pid : " (process " + pid + ")";
}

// The lock is a plain file of its own: a link would make the door write
// into the file it points at (or create it), and a device or FIFO may act
// on being opened, or never open.
const char* NotALockFile(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_nlink > 1) return "it has other names (hard links)";
    return nullptr;
}

// Takes the lock of a node whose CONFIG file exists.
NodeLockResult Take(int node, std::string& message) {
    std::string path;
    if (dos::MapPath(NodeFile("NODELOCK", node), path) != dos::ErrNone)
        return NodeLockResult::Skipped;
    std::string name = "the lock of node " + std::to_string(node) + ", " + path;
    struct stat st {};
    const char* refused = nullptr;
    if (lstat(path.c_str(), &st) == 0) refused = NotALockFile(st);
    int fd = -1;
    if (!refused) {
        constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        fd = open(path.c_str(), O_RDWR | O_CREAT | Flags, 0666);
        // A lock on a file opened for reading is as good, where the directory
        // is read-only but the sysop has made the file.
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = open(path.c_str(), O_RDONLY | Flags);
        if (fd < 0 && errno == ELOOP) refused = "it is a symbolic link";
    }
    if (fd >= 0 && fstat(fd, &st) == 0) {
        refused = NotALockFile(st);
        if (refused) close(fd);
    }
    if (refused) {
        message =
            "filtrace: refused " + name + ": " + refused + "; the door needs a plain file there";
        return NodeLockResult::Failed;
    }
    if (fd < 0) {
        message = "filtrace: cannot open " + name + ": " + std::strerror(errno);
        return NodeLockResult::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        std::string holder = HolderOf(fd);
        close(fd);
        if (error == EWOULDBLOCK) {
            message = "filtrace: node " + std::to_string(node) +
                      " is in use: its door is already running" + holder;
            return NodeLockResult::Busy;
        }
        message = "filtrace: cannot lock node " + std::to_string(node) + ", " + path + ": " +
                  std::strerror(error);
        return NodeLockResult::Failed;
    }
    // Written over the old number, then cut only if that was longer: a cut
    // to nothing makes the file system give up the block and write it anew,
    // a large share of the door's start-up. A file that holds anything else
    // is the sysop's and keeps it; the lock works all the same.
    char old[32];
    ssize_t had = st.st_size < off_t(sizeof old) ? pread(fd, old, sizeof old, 0) : -1;
    if (had >= 0 && IsDoorsNumber(old, size_t(had))) {
        std::string pid = std::to_string(getpid()) + "\n";
        if (pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size()) &&
            had > ssize_t(pid.size())) {
            int cut = ftruncate(fd, off_t(pid.size()));
            (void)cut;  // only the second door's message needs it
        }
    }
    // The descriptor stays open, and so the lock held, until the process ends.
    return NodeLockResult::Taken;
}

bool HasConfig(int node) {
    return !dos::GetEnv("VELDAN").empty() && dos::FindFile(NodeFile("CONFIG", node));
}

}  // namespace

std::string NodeFileBesideLock(const std::string& stem, int node) {
    std::string path;
    if (dos::GetEnv("VELDAN").empty() || dos::MapPath(NodeFile(stem, node), path) != dos::ErrNone)
        return {};
    return path;
}

NodeLockResult LockNode(int node, std::string& message) {
    if (!HasConfig(node)) return NodeLockResult::Skipped;
    return Take(node, message);
}

int LockFreeNode(int first, int last, std::string& message, bool& busy) {
    busy = false;
    bool anyConfig = false;
    for (int node = first; node <= last; ++node) {
        if (!HasConfig(node)) continue;
        anyConfig = true;
        switch (Take(node, message)) {
            case NodeLockResult::Taken:
            case NodeLockResult::Skipped:
                return node;
            case NodeLockResult::Busy:
                break;
            case NodeLockResult::Failed:
                return 0;
        }
    }
    if (!anyConfig) return first;
    message = "filtrace: no free node in " + std::to_string(first) + "-" + std::to_string(last) +
              ": every node's door is running";
    busy = true;
    return 0;
}
