// The host line over Linux descriptors: a transport of its kind below
// (transport.h), the codec chain above it, the output buffer, and the
// call's life. It is an event loop source: the loop reads what arrives
// and hands it to the port's device, and sends what the door wrote before
// it waits. Output also leaves whenever enough has piled up. The drivers'
// bytes wait in the staging area of Line until it fills or the loop turns,
// and go down the codec chain together.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "pc/host/line/codecs.h"
#include "pc/host/line/line.h"
#include "pc/host/line/out_buffer.h"
#include "pc/host/line/recording.h"
#include "pc/host/line/transport.h"
#include "pc/host/loop.h"

namespace host {

struct StreamOptions {
    bool telnet = false;
    bool utf8 = false;
    // The caller's bytes as they come and the door's as it sent them: no
    // folding of today's keys into a DOS terminal's, no home after a clear.
    bool raw = false;
    // `,auto`: the caller's terminal is found out as the call starts (the
    // probe, and with telnet its type and window), and the line then works
    // as `,utf8` or as raw CP437. Any transport's line can do it.
    bool detect = false;
};

// How long an `,auto` line waits for its caller's terminal to answer, at
// most, before the door's first output goes out as CP437.
constexpr int DetectWaitMs = 800;

class StreamLine : public Line, public Source {
  public:
    // A line over the transport; null when there is none (the transport
    // could not be opened).
    static std::shared_ptr<StreamLine> Make(std::unique_ptr<Transport> transport,
                                            StreamOptions options);
    ~StreamLine() override;

    // --- Line
    void Close() override;
    void Pump() override;
    size_t Write(const uint8_t* data, size_t n) override;
    bool Flush() override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    void Apply(const LineFormat& format) override;
    LineTally Tally() const override { return transport_.Tally(); }
    CallerTerminal Caller() const override;

    // --- Source
    bool Prepare(std::vector<pollfd>& fds) override;
    unsigned Dispatch(const pollfd* fds, size_t n) override;

  protected:
    ModemStatus ReadStatus() override;
    bool PutMore(uint8_t b) override;

  private:
    static constexpr size_t StageSize = 4096;

    StreamLine(std::unique_ptr<Transport> transport, StreamOptions options);
    void StartCall();
    // The call awaited by the transport, taken if it is there.
    void TakeCall();
    void HangUp();
    // A socket's hang-up (DTR dropped) under way: served by the loop's turns
    // until what was sent before it has gone, the caller has taken nothing
    // for DrainStallMs, or HangUpDrainMs have passed; then the connection is
    // shut. True when it has ended.
    bool ServeHangUp();
    void EndHangUp();
    // Reads what the descriptor has now into the decoded input.
    void Fill();
    bool PeerGone();
    // The staging area into the codecs and the output buffer, as far as the
    // buffer has room.
    void HandOff();
    // The output buffer to the descriptor; true when it is empty.
    bool Send();
    // Pending's count of the output buffer and the door's output held back.
    void Count() { held_ = inCall_ ? out_.Size() + heldOut_.size() : 0; }
    // The caller's terminal has answered, or the wait is over: the door's
    // output held back meanwhile leaves in the encoding found.
    void FinishDetection();
    // The door's output held back, encoded into the output buffer as far as
    // it has room; true when none is left.
    bool ReleaseHeld();
    // The notice of the caller's terminal goes at the caller's first key.
    void EndNotice();
    // The door's bytes that went down the codecs, into the call's recording.
    void Record(const uint8_t* data, size_t n) {
        if (recording_) [[unlikely]]
            recording_->Output(data, n);
    }
    size_t InputHeld() const { return in_.size() - inPos_; }
    // After a large piece of output: it goes as far as the descriptor takes
    // it, and the machine's boundary gives the loop a turn, so that what the
    // caller sent meanwhile (XOFF) reaches the device.
    void SendPiledUp();
    // Write beyond a single byte into room: answering, a hang-up, a full buffer.
    [[gnu::noinline]] size_t WriteMore(const uint8_t* data, size_t n);

    // The caller's terminal as the descriptor gave it when the call began.
    int seenColumns_ = 0, seenRows_ = 0;
    std::string seenType_;
    std::unique_ptr<Transport> ownTransport_;
    Transport& transport_;
    LineCodecs codecs_;
    bool inCall_ = false;  // a call is on the line: descriptors valid, not yet ended
    bool closed_ = false;
    bool registered_ = false;
    bool dtr_ = true, rts_ = true;
    bool wantRoom_ = false;  // the descriptor refused output: poll for room
    bool roomCame_ = false;  // this turn's Prepare sent all that had been refused
    bool hangingUp_ = false;
    std::chrono::steady_clock::time_point hangUpEnd_, hangUpMoved_;
    size_t hangUpPending_ = 0;
    bool modemLines_ = false;        // the transport's last reading had them
    unsigned long blockedSeen_ = 0;  // the loop's blocked turns at the last dispatch
    bool peerThere_ = false;         // the last turn's events showed no hang-up
    int ringAt_ = -1;  // the last turn's listening socket among its descriptors, none rang
    // The door's output while the caller's terminal is found out, and after
    // until it has all gone into the output buffer; holding_ while either.
    std::string heldOut_;
    bool holding_ = false;
    bool detectEnded_ = false;                  // since the last dispatch
    int64_t detectUntil_ = 0;                   // the loop's clock (LoopClockMs)
    std::string notice_;                        // the notice this line put on the sysop's screen
    bool dos_;                                  // not raw: the door's clears home the cursor
    std::unique_ptr<CallRecording> recording_;  // DOS_RECORD's file of this call
    OutBuffer out_;
    std::string in_;
    size_t inPos_ = 0;
    uint8_t stageBlock_[StageSize];
};

}  // namespace host
