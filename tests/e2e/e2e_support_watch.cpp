// The end-to-end harness: a door that a wait watches, so that a wait for
// output that can no longer come ends at once instead of at its limit.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

namespace {

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The main thread's state letter ('S' asleep, 'R' running or runnable, 'Z'
// ended); 0 when the process is gone.
char StateOf(pid_t pid) {
    std::string stat = ProcFile(pid, "stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

pid_t ParentOf(pid_t pid) {
    std::string stat = ProcFile(pid, "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = -1;
    fields >> state >> parent;
    return parent;
}

// How often the main thread has gone to sleep and been put off the CPU: the
// same while it sleeps on without once waking.
std::string WakesOf(pid_t pid) {
    std::istringstream status(ProcFile(pid, "status"));
    std::string line, wakes;
    while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos) wakes += line;
    return wakes;
}

}  // namespace

bool DoorWatch::Ended() {
    if (door_ != nullptr) return !door_->Running();
    if (pid_ <= 0) return false;
    char state = StateOf(pid_);
    return state == 0 || state == 'Z' || state == 'X';
}

void DoorWatch::Begin() {
    wakes_.clear();
    asleepSince_ = NowUs();
}

std::string DoorWatch::Hopeless() {
    if (!Watching()) return {};
    if (Ended()) return "the door has ended";
    if (!idleEnds_) return {};
    pid_t pid = door_ != nullptr ? door_->Pid() : pid_;
    std::string wakes = WakesOf(pid);
    if (StateOf(pid) != 'S' || wakes != wakes_) {
        wakes_ = wakes;
        asleepSince_ = NowUs();
        return {};
    }
    if (NowUs() - asleepSince_ < int64_t(IdleLimitMs) * 1000) return {};
    return "the door sleeps, waiting for input that is not coming";
}

pid_t FindDoorProcess(pid_t ancestor) {
    std::error_code ec;
    std::string door = std::filesystem::canonical(FILTRACE_BINARY, ec).string();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != 0 || pid <= 0 || pid > INT_MAX) continue;
        std::string exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
        if (ec || exe != door) continue;
        // One of ours when the ancestor is among its parents.
        for (pid_t p = pid_t(pid); p > 1 && found < 0; p = ParentOf(p))
            if (p == ancestor) found = pid_t(pid);
        if (found >= 0) break;
    }
    closedir(proc);
    return found;
}

}  // namespace e2e
