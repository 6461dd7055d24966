// A scripted 8250 on the port bus for the kit's tests: it logs every register
// access, takes received bytes from a queue and drives its IRQ line as the
// chip does (data waiting, receive interrupt enabled, OUT2 set).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pc/bus/devices.h"

struct FakeUart {
    struct Access {
        bool write;
        uint16_t offset;
        uint8_t value;
        bool dlab;               // the divisor latch was selected
        bool interruptsEnabled;  // the calling line's flag at the access
    };

    uint16_t base = 0x3F8;
    int irq = 4;
    uint8_t ier = 0x00, lcr = 0x00, mcr = 0x00;
    uint8_t lsr = 0x60;  // transmitter empty
    uint8_t msr = 0xB0;  // carrier, DSR, CTS
    // When set, the modem status of the n-th read (from 0).
    uint8_t (*msrAt)(uint64_t n) = nullptr;
    uint8_t (*lsrAt)(uint64_t n) = nullptr;
    uint64_t msrReads = 0, lsrReads = 0, rbrReads = 0;
    std::deque<uint8_t> rx;
    std::string sent;
    std::vector<uint64_t> msrReadsAtSend;  // msrReads when each byte went out
    std::vector<Access> log;
    bool line = false;
    std::recursive_mutex lock;

    void Attach(uint16_t atBase, int atIrq) {
        base = atBase;
        irq = atIrq;
        bus::MapPorts(base, 8, bus::PortDevice{this, &Read, &Write});
    }
    void Detach() { bus::UnmapPorts(base, 8); }

    // Received bytes arrive; the IRQ line follows.
    void Receive(const std::string& bytes) {
        std::lock_guard<std::recursive_mutex> g(lock);
        for (char c : bytes)
            rx.push_back(static_cast<uint8_t>(c));
        UpdateLine();
    }

    std::vector<Access> Writes() {
        std::lock_guard<std::recursive_mutex> g(lock);
        std::vector<Access> w;
        for (const Access& a : log)
            if (a.write) w.push_back(a);
        return w;
    }
    // Values written to one register, in order.
    std::vector<uint8_t> WritesTo(uint16_t offset) {
        std::vector<uint8_t> v;
        for (const Access& a : Writes())
            if (a.offset == offset) v.push_back(a.value);
        return v;
    }
    void ClearLog() {
        std::lock_guard<std::recursive_mutex> g(lock);
        log.clear();
    }

  private:
    bool Dlab() const { return lcr & 0x80; }

    void UpdateLine() {
        bool want = (ier & 0x01) && (mcr & 0x08) && !rx.empty();
        if (want == line) return;
        line = want;
        if (want)
            bus::RaiseIrq(irq);
        else
            bus::LowerIrq(irq);
    }

    static uint8_t Read(void* state, uint16_t port) {
        auto* u = static_cast<FakeUart*>(state);
        std::lock_guard<std::recursive_mutex> g(u->lock);
        uint16_t offset = port - u->base;
        uint8_t v = 0xFF;
        switch (offset) {
            case 0:
                if (u->Dlab()) break;
                ++u->rbrReads;
                v = 0;
                if (!u->rx.empty()) {
                    v = u->rx.front();
                    u->rx.pop_front();
                    // The next byte comes in after this one was taken: a new edge.
                    u->line = false;
                    bus::LowerIrq(u->irq);
                    u->UpdateLine();
                }
                break;
            case 1:
                v = u->ier;
                break;
            case 3:
                v = u->lcr;
                break;
            case 4:
                v = u->mcr;
                break;
            case 5:
                v = u->lsrAt ? u->lsrAt(u->lsrReads) : u->lsr;
                ++u->lsrReads;
                if (!u->rx.empty()) v |= 0x01;
                break;
            case 6:
                v = u->msrAt ? u->msrAt(u->msrReads) : u->msr;
                ++u->msrReads;
                break;
            default:
                break;
        }
        if (!bus::InInterrupt())
            u->log.push_back({false, offset, v, u->Dlab(), bus::InterruptsEnabled()});
        return v;
    }

    static void Write(void* state, uint16_t port, uint8_t value) {
        auto* u = static_cast<FakeUart*>(state);
        std::lock_guard<std::recursive_mutex> g(u->lock);
        uint16_t offset = port - u->base;
        u->log.push_back({true, offset, value, u->Dlab(), bus::InterruptsEnabled()});
        switch (offset) {
            case 0:
                if (!u->Dlab()) {
                    u->sent.push_back(static_cast<char>(value));
                    u->msrReadsAtSend.push_back(u->msrReads);
                }
                break;
            case 1:
                if (!u->Dlab()) u->ier = value;
                break;
            case 3:
                u->lcr = value;
                break;
            case 4:
                u->mcr = value;
                break;
            default:
                break;
        }
        u->UpdateLine();
    }
};
