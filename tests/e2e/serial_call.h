// What the serial end-to-end tests share: a door on one node with its caller
// on one line, a transfer of the file the caller asks for, and the texts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace serial {

using e2e::HostEnd;

constexpr int Fossil = 1, Uart = 2;
// The prompt's last words: colour codes stand between its first ones.
constexpr const char* Prompt = "to quit: ";
constexpr const char* Rule76 =
    "────────────────────────────────────────────────────────────────────────────";

inline const char* DriverName(int driver) {
    return driver == Fossil ? "Fossil" : "Uart";
}

inline fixture::TransferEntry Transfer(const std::string& user, int16_t cps,
                                       const std::string& location = "Springfield") {
    fixture::TransferEntry e;
    e.storedPath = "C:\\FILES\\DEMO.ZIP";
    e.date = "03-07-96";
    e.time = "14:05:33";
    e.userName = user;
    e.location = location;
    e.conference = 2;
    e.cps = cps;
    return e;
}

// The door on one node and its caller on one line.
struct DoorCall {
    e2e::DoorNode node;
    std::unique_ptr<e2e::SerialLine> line;
    e2e::Process door;

    testing::AssertionResult Start(HostEnd end, const std::string& suffix = "") {
        node.Write();
        e2e::DoorOptions options = node.Options();
        line = std::make_unique<e2e::SerialLine>(end, suffix);
        if (!line->Prepare(options)) return testing::AssertionFailure() << line->Error();
        if (!door.Start(options)) return testing::AssertionFailure() << door.Error();
        if (!line->Connect())
            return testing::AssertionFailure() << line->Error() << "; stderr: " << door.Stderr();
        Caller().WatchDoor(door);
        return testing::AssertionSuccess();
    }
    e2e::CallerLine& Caller() { return line->Caller(); }
    // Reads until the text has arrived count times in all.
    testing::AssertionResult Await(const std::string& text, size_t count = 1) {
        e2e::CallerLine& caller = Caller();
        int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
        e2e::DoorWatch watch(door);
        watch.Begin();
        while (e2e::CountOf(caller.Received(), text) < count) {
            std::string hopeless = watch.Hopeless();
            // Bytes already under way still count when the door has ended.
            bool open = caller.ReadFor(hopeless.empty() ? 10 : 100);
            if (e2e::CountOf(caller.Received(), text) >= count) break;
            if (e2e::NowUs() > deadline || !open || !hopeless.empty())
                return testing::AssertionFailure()
                       << "waiting for \"" << text << "\" (" << count << ") "
                       << (hopeless.empty() ? "" : hopeless + "; ") << "the caller got:\n"
                       << caller.Received() << "\nstderr: " << door.Stderr();
        }
        return testing::AssertionSuccess();
    }
};

}  // namespace serial
