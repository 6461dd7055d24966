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

std::string HolderOf(int fd) {
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return {};
    std::string pid(text, size_t(n));
    pid = pid.substr(0, pid.find_first_not_of("0123456789"));
    return pid.empty() ? pid : " (process " + pid + ")";
}

// Takes the lock of a node whose CONFIG file exists.
NodeLockResult Take(int node, std::string& message) {
    std::string path;
    if (dos::MapPath(NodeFile("NODELOCK", node), path) != dos::ErrNone)
        return NodeLockResult::Skipped;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock on a file opened for reading is as good, where the directory is
    // read-only but the sysop has made the file.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        message = "filtrace: cannot open the lock of node " + std::to_string(node) + ", " + path +
                  ": " + std::strerror(errno);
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
    // a large share of the door's start-up.
    std::string pid = std::to_string(getpid()) + "\n";
    if (pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size())) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > off_t(pid.size())) {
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

int LockFreeNode(int first, int last, std::string& message) {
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
    return 0;
}
