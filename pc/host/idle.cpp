/*
 * Blocks the calling thread in poll on a shared list of descriptors plus one eventfd, so that
 * input or another thread can end the wait. WatchFd and UnwatchFd edit the list under a mutex,
 * which IdleWait holds only while it copies the list. Wake adds to the eventfd's count, and
 * IdleWait reads that count back to zero.
 */
#include "pc/host/idle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host {
namespace {

std::mutex watchLock;
std::vector<int> watched;
std::atomic<bool> blocking{true};
std::atomic<void (*)()> idleHook{nullptr};

int WakeFd() {
    static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

}  // namespace

void IdleWait(int maxMs) {
    if (!blocking.load(std::memory_order_relaxed) || maxMs <= 0) return;
    // Runs before the list is copied and without the lock held, so the hook itself may call
    // WatchFd or UnwatchFd.
    if (auto hook = idleHook.load(std::memory_order_acquire)) hook();
    std::vector<pollfd> fds;
    {
        std::lock_guard<std::mutex> g(watchLock);
        fds.reserve(watched.size() + 1);
        for (int fd : watched)
            fds.push_back({fd, POLLIN, 0});
    }
    int wake = WakeFd();
    if (wake >= 0) fds.push_back({wake, POLLIN, 0});
    int n = poll(fds.data(), fds.size(), maxMs);
    if (n > 0 && wake >= 0 && (fds.back().revents & POLLIN)) {
        // One read takes the whole count, so several Wake calls before a wait end just one; left
        // unread, it would make later polls return at once.
        uint64_t v;
        ssize_t r = read(wake, &v, sizeof v);
        (void)r;
    }
}

void Wake() {
    int wake = WakeFd();
    if (wake < 0) return;
    uint64_t one = 1;
    ssize_t r = write(wake, &one, sizeof one);
    (void)r;
}

void WatchFd(int fd) {
    std::lock_guard<std::mutex> g(watchLock);
    if (std::find(watched.begin(), watched.end(), fd) == watched.end()) watched.push_back(fd);
}

void UnwatchFd(int fd) {
    std::lock_guard<std::mutex> g(watchLock);
    watched.erase(std::remove(watched.begin(), watched.end(), fd), watched.end());
}

void SetIdleHook(void (*hook)()) {
    idleHook.store(hook, std::memory_order_release);
}

void SetIdleBlocking(bool on) {
    blocking.store(on, std::memory_order_relaxed);
}

bool IdleBlocking() {
    return blocking.load(std::memory_order_relaxed);
}

}  // namespace host
