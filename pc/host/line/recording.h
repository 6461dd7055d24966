// A call's recording (DOS_RECORD): what the caller received, timed, as an
// asciinema v2 file (UTF-8, whatever the line's encoding), with the caller's
// keys as input events. It is written as the call goes: what waits is
// written once it has waited a second, so a crash loses at most that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/line/codecs.h"

namespace host {

class CallRecording {
  public:
    // Lines are recorded when DOS_RECORD names a directory.
    static constexpr const char* Setting = "DOS_RECORD";
    // The recording's screen: the door's.
    static constexpr int Columns = 80, Rows = 25;
    // How long an event may wait in memory before it is written.
    static constexpr int WriteWithinMs = 1000;

    // A new file in dir (made, mode 0700, when missing) named by the local
    // date and time, mode 0600, for a call that starts now; dos: the line
    // homes the cursor after a clear, as the recording must too. Null with
    // the reason in error when it cannot be made.
    static std::unique_ptr<CallRecording> Start(const std::string& dir, bool dos,
                                                std::string& error);
    ~CallRecording();  // writes what is left
    CallRecording(const CallRecording&) = delete;
    CallRecording& operator=(const CallRecording&) = delete;

    // The door's bytes (CP437) as they leave for the caller.
    void Output(const uint8_t* data, size_t n);
    // The caller's keys as the door gets them (CP437).
    void Input(const char* data, size_t n);
    // Writes what has waited WriteWithinMs; the milliseconds until the next
    // write is due, -1 when nothing waits.
    int Tick();
    void Write();
    const std::string& Path() const { return path_; }

  private:
    CallRecording(int fd, std::string path, bool dos);
    // The event being gathered ends: onto the text to write.
    void EndEvent();
    void Event(char kind, int64_t at);
    int fd_;
    std::string path_;
    LineCodecs codecs_;  // CP437 to UTF-8 as a `,utf8` line sends it
    OutBuffer scratch_{4096};
    int64_t startMs_;
    // The event being gathered: its kind ('o', 'i' or 0 for none), time and text.
    char kind_ = 0;
    int64_t eventMs_ = 0;
    std::string eventText_;
    std::string unwritten_;
    int64_t waitingSince_ = -1;  // when the oldest unwritten event came
};

}  // namespace host
