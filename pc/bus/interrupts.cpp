// Interrupts of the PC: the software interrupt table, the vector table, the
// processor's interrupt flag and the interrupt thread, which plays the
// processor taking the 8259's requests while the main line runs the program.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/bus/internal.h"
#include "pc/bus/pic8259.h"
#include "pc/host/idle.h"

namespace bus {
namespace {

std::atomic<SoftIntHandler> softInts[256];
std::atomic<IntHandler> vectors[256];

// cpuLock guards the 8259 and the thread's bookkeeping; the flags that the
// main line tests on every CLI/STI are atomics, so that path takes no lock.
std::mutex cpuLock;
std::condition_variable cpuWake;   // the interrupt thread waits here
std::condition_variable mainWake;  // DisableInterrupts and Settle wait here
Pic8259 pic = [] {
    Pic8259 p;
    PicReset(p);
    return p;
}();
std::thread cpuThread;
bool threadRunning = false;
bool stopping = false;
bool resetting = false;
bool threadIdle = true;

std::atomic<bool> mainIf{true};
std::atomic<bool> handlerRunning{false};
std::atomic<bool> mainWaiting{false};
std::atomic<bool> threadWaitsForIf{false};

thread_local bool onInterruptThread = false;
thread_local bool handlerIf = false;

std::mutex hookLock;
std::vector<void (*)()> resetHooks;

// After a burst of interrupts the main line is woken once, when the burst
// ends, or at least this often while it lasts.
constexpr auto WakeInterval = std::chrono::milliseconds(1);

void KickLocked() {
    threadIdle = false;
    cpuWake.notify_one();
}

void StartThreadLocked();

// Runs one handler on the interrupt thread with its own interrupt flag clear,
// as the processor enters an interrupt gate.
void RunHandler(IntHandler handler) {
    bool outer = handlerIf;
    handlerIf = false;
    handler();
    handlerIf = outer;
}

// Takes the 8259's request if there is one; returns the handler to run, or
// null when there is nothing to run. Called with cpuLock held.
bool TakeRequestLocked(IntHandler& handler) {
    if (pic.output < 0) return false;
    int line = pic.output;
    uint8_t vector = PicAcknowledge(pic);
    handler = vectors[vector].load(std::memory_order_acquire);
    if (!handler) {
        // No handler: what the BIOS's default one does, end it at once.
        pic.isr &= ~(1u << line);
        PicUpdateOutput(pic);
    }
    return true;
}

void ThreadMain() {
    onInterruptThread = true;
    std::unique_lock<std::mutex> lk(cpuLock);
    bool wakeMain = false;
    auto lastWake = std::chrono::steady_clock::now();
    while (!stopping) {
        if (pic.output < 0) {
            if (wakeMain) {
                wakeMain = false;
                lk.unlock();
                host::Wake();
                lk.lock();
                continue;
            }
            threadIdle = true;
            mainWake.notify_all();
            cpuWake.wait(lk, [] { return stopping || !threadIdle; });
            continue;
        }
        // Dekker with the main line's DisableInterrupts: one of the two
        // always sees the other's store.
        handlerRunning.store(true);
        if (!mainIf.load()) {
            handlerRunning.store(false);
            if (mainWaiting.load()) mainWake.notify_all();
            threadWaitsForIf.store(true);
            if (!mainIf.load()) {
                threadIdle = true;
                mainWake.notify_all();
                cpuWake.wait(lk, [] { return stopping || !threadIdle; });
            }
            threadWaitsForIf.store(false);
            continue;
        }
        IntHandler handler = nullptr;
        TakeRequestLocked(handler);
        lk.unlock();
        if (handler) RunHandler(handler);
        handlerRunning.store(false);
        auto now = std::chrono::steady_clock::now();
        if (now - lastWake >= WakeInterval) {
            host::Wake();
            lastWake = now;
            wakeMain = false;
        } else {
            wakeMain = true;
        }
        lk.lock();
        if (mainWaiting.load()) mainWake.notify_all();
    }
    threadIdle = true;
    mainWake.notify_all();
}

void StopThread() {
    std::unique_lock<std::mutex> lk(cpuLock);
    if (!threadRunning) return;
    if (onInterruptThread) {
        // The program ends from inside a handler: nothing is left to wait for.
        cpuThread.detach();
        threadRunning = false;
        return;
    }
    stopping = true;
    cpuWake.notify_all();
    lk.unlock();
    cpuThread.join();
    lk.lock();
    threadRunning = false;
    stopping = false;
    threadIdle = true;
}

void StartThreadLocked() {
    if (threadRunning || resetting) return;
    static bool stopAtExit = [] {
        std::atexit(StopThread);
        return true;
    }();
    (void)stopAtExit;
    threadRunning = true;
    threadIdle = false;
    cpuThread = std::thread(ThreadMain);
}

// Nested interrupts: a handler that enables interrupts lets requests of
// higher lines run right there, on the interrupt thread.
void DeliverNested() {
    for (;;) {
        IntHandler handler = nullptr;
        {
            std::lock_guard<std::mutex> g(cpuLock);
            if (!TakeRequestLocked(handler)) return;
        }
        if (handler) RunHandler(handler);
        if (!handlerIf) return;
    }
}

}  // namespace

void SetSoftInt(uint8_t number, SoftIntHandler handler) {
    softInts[number].store(handler, std::memory_order_release);
}

SoftIntHandler GetSoftInt(uint8_t number) {
    return softInts[number].load(std::memory_order_acquire);
}

void Intr(uint8_t number, Registers& regs) {
    SoftIntHandler h = softInts[number].load(std::memory_order_acquire);
    if (h) h(regs);
}

IntHandler GetIntVec(uint8_t vector) {
    return vectors[vector].load(std::memory_order_acquire);
}

void SetIntVec(uint8_t vector, IntHandler handler) {
    vectors[vector].store(handler, std::memory_order_release);
}

void DisableInterrupts() {
    if (onInterruptThread) {
        handlerIf = false;
        return;
    }
    mainIf.store(false);
    if (!handlerRunning.load()) return;
    std::unique_lock<std::mutex> lk(cpuLock);
    mainWaiting.store(true);
    while (handlerRunning.load())
        mainWake.wait(lk);
    mainWaiting.store(false);
}

void EnableInterrupts() {
    if (onInterruptThread) {
        handlerIf = true;
        DeliverNested();
        return;
    }
    mainIf.store(true);
    if (threadWaitsForIf.load()) {
        std::lock_guard<std::mutex> g(cpuLock);
        KickLocked();
    }
}

bool InterruptsEnabled() {
    return onInterruptThread ? handlerIf : mainIf.load();
}

bool InInterrupt() {
    return onInterruptThread;
}

void RaiseIrq(int line) {
    if (line < 0 || line > 7) return;
    std::lock_guard<std::mutex> g(cpuLock);
    PicSetLine(pic, line, true);
    if (pic.output >= 0) {
        StartThreadLocked();
        KickLocked();
    }
}

void LowerIrq(int line) {
    if (line < 0 || line > 7) return;
    std::lock_guard<std::mutex> g(cpuLock);
    PicSetLine(pic, line, false);
}

uint8_t PicPortIn(uint16_t port) {
    std::lock_guard<std::mutex> g(cpuLock);
    return PicRead(pic, port & 1);
}

void PicPortOut(uint16_t port, uint8_t value) {
    std::lock_guard<std::mutex> g(cpuLock);
    PicWrite(pic, port & 1, value);
    if (pic.output >= 0) {
        StartThreadLocked();
        KickLocked();
    }
}

void Settle() {
    if (onInterruptThread) return;
    std::unique_lock<std::mutex> lk(cpuLock);
    if (!threadRunning) return;
    mainWake.wait(lk, [] { return threadIdle && !handlerRunning.load(); });
}

void AddResetHook(void (*hook)()) {
    std::lock_guard<std::mutex> g(hookLock);
    for (auto h : resetHooks)
        if (h == hook) return;
    resetHooks.push_back(hook);
}

void Reset() {
    {
        std::lock_guard<std::mutex> g(cpuLock);
        resetting = true;
    }
    StopThread();
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> g(hookLock);
        hooks = resetHooks;
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)();
    ResetPorts();
    for (auto& v : vectors)
        v.store(nullptr);
    for (auto& s : softInts)
        s.store(nullptr);
    mainIf.store(true);
    {
        std::lock_guard<std::mutex> g(cpuLock);
        PicReset(pic);
        resetting = false;
    }
    ResetMemory();
}

}  // namespace bus
