// A scripted FOSSIL driver on INT 14h for the kit's tests: it logs every call
// with the registers it was given and answers from a small model of a modem.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/dos/dos.h"

struct FakeFossil {
    struct Call {
        bus::Registers regs;  // as the driver received them
        uint64_t atMs;
    };

    static inline std::vector<Call> calls;
    static inline bool present = true;
    static inline bool carrier = true;
    static inline bool dropCarrierOnDtr = false;  // the modem hangs up when DTR falls
    static inline bool dtr = true;
    static inline std::deque<uint8_t> rx;
    static inline std::string sent;
    static inline int flushes = 0;

    static void Install() {
        calls.clear();
        present = true;
        carrier = true;
        dropCarrierOnDtr = false;
        dtr = true;
        rx.clear();
        sent.clear();
        flushes = 0;
        bus::SetSoftInt(0x14, &Answer);
    }

    // The function numbers of the calls, in order.
    static std::vector<uint8_t> Functions() {
        std::vector<uint8_t> f;
        for (const Call& c : calls)
            f.push_back(c.regs.ah());
        return f;
    }

  private:
    static void Answer(bus::Registers& r) {
        calls.push_back({r, dos::Milliseconds()});
        switch (r.ah()) {
            case 0x00:  // set line: answer the status
            case 0x03:
                r.ax = static_cast<uint16_t>(0x6008 | (carrier ? 0x80 : 0));
                break;
            case 0x01:
                sent.push_back(static_cast<char>(r.al()));
                r.ax = 0x6008;
                break;
            case 0x02:
                if (rx.empty()) {
                    r.ax = 0x8000;
                } else {
                    r.ax = rx.front();
                    rx.pop_front();
                }
                break;
            case 0x04:
                if (present) r.ax = 0x1954;
                break;
            case 0x06:
                dtr = r.al() != 0;
                if (!dtr && dropCarrierOnDtr) carrier = false;
                break;
            case 0x08:
                ++flushes;
                break;
            case 0x0C:
                r.ax = rx.empty() ? 0xFFFF : rx.front();
                break;
            default:
                break;
        }
    }
};
