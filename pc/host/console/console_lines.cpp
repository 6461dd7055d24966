// Which descriptors are the caller's line, so that the sysop's screen and
// the end message never land on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/host/console/console.h"

namespace host {
namespace {

// The controlling terminal's device number, from the process's own status.
dev_t ControllingTerminal() {
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return 0;
    char buffer[1024];
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // The command name in parentheses may hold blanks: count from its end.
    std::string stat(buffer);
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    int ppid, pgrp, session, tty;
    char state;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d %d", &state, &ppid, &pgrp, &session,
                    &tty) != 5)
        return 0;
    return dev_t(unsigned(tty));
}

struct Identity {
    bool valid = false;
    bool device = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

Identity Of(const struct stat& st) {
    Identity id;
    id.valid = true;
    if (S_ISCHR(st.st_mode)) {
        id.device = true;
        id.dev = st.st_rdev;
        // /dev/tty stands for the controlling terminal itself.
        if (major(st.st_rdev) == 5 && minor(st.st_rdev) == 0) id.dev = ControllingTerminal();
    } else {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

Identity OfFd(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return {};
    return Of(st);
}

bool Same(const Identity& a, const Identity& b) {
    return a.valid && b.valid && a.device == b.device && a.dev == b.dev && a.ino == b.ino;
}

}  // namespace

bool SameFile(int a, int b) {
    return Same(OfFd(a), OfFd(b));
}

bool IsCallerLine(int fd) {
    Identity me = OfFd(fd);
    if (!me.valid) return false;
    for (int port = 1; port <= 8; ++port) {
        const char* value = std::getenv(("DOS_COM" + std::to_string(port)).c_str());
        if (value == nullptr || *value == 0) continue;
        std::string end(value);
        end = end.substr(0, end.find(','));
        if (end == "stdio") {
            if (Same(me, OfFd(STDIN_FILENO)) || Same(me, OfFd(STDOUT_FILENO))) return true;
        } else if (end.rfind("fd:", 0) == 0) {
            if (Same(me, OfFd(std::atoi(end.c_str() + 3)))) return true;
        } else if (end.rfind("tcp:", 0) != 0) {
            struct stat st {};
            if (stat(end.c_str(), &st) == 0 && Same(me, Of(st))) return true;
        }
    }
    return false;
}

}  // namespace host
