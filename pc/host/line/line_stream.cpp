// Host lines over descriptors, served by the event loop.
#include "pc/host/line/line_stream.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/host/console/console.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Output is sent when this much has piled up; at the buffer's capacity the
// line is busy and takes nothing until some has left.
constexpr size_t FlushThreshold = 16 * 1024;
// Decoded input held for a device that has no room; beyond it the
// descriptor is not read until the device takes some.
constexpr size_t InputLimit = 16 * 1024;
// The kept modem status is looked at again after this many asks (the
// drivers ask before every byte they send); a turn that waited refreshes
// it, and so does every turn on a line with modem lines (their changes show
// on no descriptor).
constexpr unsigned CallsPerRefresh = 65536;
// What a hang-up or the program's end waits for buffered output.
constexpr int HangUpDrainMs = 2000;
constexpr int CloseDrainMs = 2000;
// What an `,auto` line holds of the door's output while it finds out the
// caller's terminal; beyond it the line is busy.
constexpr size_t HeldLimit = 64 * 1024;

}  // namespace

StreamLine::StreamLine(std::unique_ptr<Transport> transport, StreamOptions options)
    : ownTransport_(std::move(transport)),
      transport_(*ownTransport_),
      codecs_(options.telnet, options.utf8, !options.raw, options.detect),
      dos_(!options.raw) {
    stage_ = stageBlock_;
    counted_ = true;
    SetStatusLife(CallsPerRefresh);
}

StreamLine::~StreamLine() {
    Close();
    if (registered_) RemoveSource(this);
}

std::shared_ptr<StreamLine> StreamLine::Make(std::unique_ptr<Transport> transport,
                                             StreamOptions options) {
    if (!transport) return nullptr;
    std::shared_ptr<StreamLine> line(new StreamLine(std::move(transport), options));
    AddSource(line.get());
    line->registered_ = true;
    if (!line->transport_.AwaitingCall()) line->StartCall();
    return line;
}

void StreamLine::StartCall() {
    inCall_ = true;
    stageRoom_ = StageSize;
    StatusChanged();
    const char* record = std::getenv(CallRecording::Setting);
    if (record != nullptr && *record != '\0') {
        std::string error;
        recording_ = CallRecording::Start(record, dos_, error);
        if (!recording_) std::fprintf(stderr, "%s: %s\n", CallRecording::Setting, error.c_str());
    }
    std::string opening = codecs_.Opening();
    if (codecs_.Detecting()) {
        holding_ = true;
        detectUntil_ = LoopClockMs() + DetectWaitMs;
    }
    if (!opening.empty()) {
        out_.Offer(opening.data(), opening.size());
        Count();
        Flush();
    }
}

void StreamLine::FinishDetection() {
    if (!codecs_.Detecting()) return;
    std::string keys, wire;
    codecs_.Decide(keys, wire);
    if (!keys.empty()) {
        if (inPos_ == in_.size()) {
            in_.clear();
            inPos_ = 0;
        }
        in_ += keys;
        if (recording_) recording_->Input(keys.data(), keys.size());
    }
    if (!inCall_) return;
    out_.Offer(wire.data(), wire.size());
    detectEnded_ = true;
    transport_.CallerTerminalOf(seenColumns_, seenRows_, seenType_);
    EndNotice();
    notice_ = "Caller's terminal: " + DescribeCaller(Caller());
    SetConsoleNotice(notice_);
    Count();
    Flush();
}

// What telnet did not tell, the descriptor may: an SSH session's pty has the
// client's window size and terminal type.
CallerTerminal StreamLine::Caller() const {
    CallerTerminal caller = codecs_.Caller();
    // Afresh while the call is on; after it, as the call's start found it.
    int columns = seenColumns_, rows = seenRows_;
    std::string type = seenType_;
    transport_.CallerTerminalOf(columns, rows, type);
    if (!caller.found || columns <= 0 || rows <= 0) return caller;
    if (caller.columns <= 0 || caller.rows <= 0) {
        caller.columns = columns;
        caller.rows = rows;
    }
    if (caller.type.empty()) caller.type = type;
    return caller;
}

bool StreamLine::ReleaseHeld() {
    auto held = reinterpret_cast<const uint8_t*>(heldOut_.data());
    size_t took = codecs_.Encode(held, heldOut_.size(), out_);
    Record(held, took);
    heldOut_.erase(0, took);
    holding_ = !heldOut_.empty();
    return !holding_;
}

void StreamLine::EndNotice() {
    if (notice_.empty()) return;
    if (ConsoleNotice() == notice_) SetConsoleNotice({});
    notice_.clear();
}

// The call is over: nothing more is read, what is written is dropped.
void StreamLine::HangUp() {
    if (!inCall_) return;
    inCall_ = false;
    wantRoom_ = false;
    ringAt_ = -1;
    out_.Clear();
    staged_ = stageRoom_ = 0;
    held_ = 0;
    std::string keys, wire;
    codecs_.Decide(keys, wire);  // what was found stays for the call log
    heldOut_.clear();
    holding_ = false;
    EndNotice();
    recording_.reset();
    transport_.EndCall();
    StatusChanged();
    NoteCallEnded();
}

// A tcp: line's caller, once the door has answered: what the door said
// meanwhile goes out first, in as many buffers as it fills on the wire. A
// new caller who takes none of it loses the rest, as the words the door
// said beyond what the line kept.
void StreamLine::TakeCall() {
    std::string early;
    if (!transport_.TakeCall(early)) return;
    StartCall();
    if (holding_) {
        // Held with the rest until the caller's terminal is known.
        heldOut_ = std::move(early);
        Count();
        return;
    }
    auto data = reinterpret_cast<const uint8_t*>(early.data());
    size_t left = early.size();
    while (left > 0 && inCall_) {
        size_t took = codecs_.Encode(data, left, out_);
        Record(data, took);
        data += took;
        left -= took;
        Count();
        if (!Send() && took == 0) break;
    }
    Flush();
}

void StreamLine::Close() {
    if (closed_) return;
    // The door is ending: its last words go out as far as the line knows.
    FinishDetection();
    DrainLine(*this, CloseDrainMs);
    EndHangUp();
    closed_ = true;
    inCall_ = false;
    ringAt_ = -1;
    staged_ = stageRoom_ = 0;
    held_ = 0;
    EndNotice();
    recording_.reset();
    transport_.Close();
    if (registered_) {
        RemoveSource(this);
        registered_ = false;
    }
}

void StreamLine::Fill() {
    if (!inCall_) return;
    uint8_t raw[4096];
    ssize_t r = transport_.Read(raw, sizeof raw);
    transport_.Count(r, 0);
    if (r < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) HangUp();
        return;
    }
    if (r == 0) {
        HangUp();
        return;
    }
    if (inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
    } else if (inPos_ > InputLimit) {
        in_.erase(0, inPos_);
        inPos_ = 0;
    }
    std::string reply;
    size_t had = in_.size();
    codecs_.Decode(raw, static_cast<size_t>(r), in_, reply);
    if (in_.size() != had) {
        EndNotice();
        if (recording_) recording_->Input(in_.data() + had, in_.size() - had);
    }
    if (!reply.empty()) {
        HandOff();  // the door's bytes before it stay before it
        out_.Offer(reply.data(), reply.size());
        Count();
        Flush();
    }
}

void StreamLine::Pump() {
    while (sink_ && inPos_ < in_.size()) {
        size_t room = sink_->Room();
        if (room == 0) return;
        size_t n = std::min(room, in_.size() - inPos_);
        sink_->Take(reinterpret_cast<const uint8_t*>(in_.data()) + inPos_, n);
        inPos_ += n;
    }
}

void StreamLine::HandOff() {
    if (holding_) [[unlikely]] {
        if (codecs_.Detecting()) {
            // Behind what is held, in its order, as far as the limit.
            size_t take = std::min(staged_, HeldLimit - std::min(HeldLimit, heldOut_.size()));
            heldOut_.append(reinterpret_cast<const char*>(stage_), take);
            std::memmove(stage_, stage_ + take, staged_ - take);
            staged_ -= take;
            Count();
            return;
        }
        bool done = ReleaseHeld();
        Count();
        if (!done) return;  // the staged bytes come after it
    }
    if (staged_ == 0) return;
    size_t done = codecs_.Encode(stage_, staged_, out_);
    Record(stage_, done);
    if (done < staged_) std::memmove(stage_, stage_ + done, staged_ - done);
    staged_ -= done;
    Count();
}

bool StreamLine::Flush() {
    for (;;) {
        HandOff();
        if (!Send()) return false;
        if (holding_) {
            // Until the terminal is known nothing held can leave; after,
            // the next round takes more of it.
            if (codecs_.Detecting() || out_.Size() > 0) return false;
            continue;
        }
        if (staged_ == 0) return true;
    }
}

bool StreamLine::Send() {
    while (inCall_ && out_.Size() > 0) {
        ssize_t r = transport_.Write(out_.Data(), out_.Size());
        transport_.Count(0, r);
        if (r > 0) {
            out_.Consume(static_cast<size_t>(r));
            Count();
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wantRoom_ = true;
            return false;
        }
        // A write to a line whose other end is gone: the carrier is lost,
        // nothing else happens.
        HangUp();
    }
    wantRoom_ = false;
    return true;
}

void StreamLine::SendPiledUp() {
    Send();
    if (!wantRoom_) WantTurn();
}

size_t StreamLine::Write(const uint8_t* data, size_t n) {
    // A byte after nothing staged costs an encode. A call on the line means
    // it has been answered.
    if (n == 1 && inCall_ && !holding_ && !hangingUp_ && staged_ == 0 &&
        out_.Size() + 1 < FlushThreshold) [[likely]] {
        codecs_.Encode(data[0], out_);
        Record(data, 1);
        Count();
        return 1;
    }
    return WriteMore(data, n);
}

// The staging area is full, or a Put must reach the line itself: no call
// yet (a tcp: line answers), none any more (the byte is dropped).
bool StreamLine::PutMore(uint8_t b) {
    if (inCall_ && !hangingUp_) {
        HandOff();
        if (out_.Size() >= FlushThreshold && !wantRoom_)
            SendPiledUp();
        else if (staged_ == stageRoom_ && !wantRoom_)
            Flush();  // the buffer is full: what the descriptor takes now
        // Full, and the descriptor has refused since the last turn: busy
        // until a turn finds room. A byte costs no system call meanwhile, so
        // a send that has given up on a stalled caller drops the rest of
        // what it says at once.
        if (staged_ == stageRoom_ && wantRoom_) return false;
    }
    if (staged_ < stageRoom_) {
        stage_[staged_++] = b;
        return true;
    }
    return Write(&b, 1) == 1;
}

size_t StreamLine::WriteMore(const uint8_t* data, size_t n) {
    if (transport_.AwaitingCall()) {
        // The door's first output answers; it is kept until the caller comes.
        transport_.Answer(data, n);
        TakeCall();
        return n;
    }
    if (!inCall_ || hangingUp_) return n;
    if (staged_ > 0 && !Flush()) {
        if (!inCall_) return n;
        if (staged_ > 0) return 0;  // what came before has not left the staging area
    }
    if (holding_ && !Flush()) {
        if (!inCall_) return n;
        if (!codecs_.Detecting()) return 0;  // the held output is still leaving
        size_t take = std::min(n, HeldLimit - std::min(HeldLimit, heldOut_.size()));
        heldOut_.append(reinterpret_cast<const char*>(data), take);
        Count();
        return take;
    }
    size_t taken = 0;
    while (taken < n) {
        if (out_.Full()) {
            Flush();
            if (!inCall_) return n;
            if (out_.Full()) break;
        }
        Record(data + taken, 1);
        codecs_.Encode(data[taken++], out_);
    }
    Count();
    if (out_.Size() >= FlushThreshold && !wantRoom_) SendPiledUp();
    return inCall_ ? taken : n;
}

bool StreamLine::Prepare(std::vector<pollfd>& fds) {
    ringAt_ = -1;
    if (transport_.AwaitingCall()) {
        transport_.WatchForCall(fds);
        return false;
    }
    if (!inCall_) return false;
    if (recording_) {
        int due = recording_->Tick();
        if (due >= 0) DueWithin(due);
    }
    if (codecs_.Detecting()) {
        int64_t left = detectUntil_ - LoopClockMs();
        if (left <= 0 || codecs_.Settled())
            FinishDetection();
        else
            DueWithin(static_cast<int>(std::min<int64_t>(left, DetectWaitMs)));
        if (!inCall_) return true;
    }
    // The door may wait for the room or the keys that the end brought.
    bool ended = detectEnded_;
    size_t start = fds.size();
    // Room that came since the door last tried: what it waits for has
    // happened, so the turn must not block.
    roomCame_ = false;
    if (Pending() > 0) {
        bool wanted = wantRoom_;
        roomCame_ = Flush() && wanted;
    }
    ServeHangUp();
    if (!inCall_) return true;
    short readEvents = POLLRDHUP;
    if (InputHeld() + codecs_.Kept() < InputLimit) readEvents |= POLLIN;
    if (transport_.OneFd()) {
        fds.push_back(
            {transport_.ReadFd(), static_cast<short>(readEvents | (wantRoom_ ? POLLOUT : 0)), 0});
    } else {
        fds.push_back({transport_.ReadFd(), readEvents, 0});
        if (wantRoom_) fds.push_back({transport_.WriteFd(), POLLOUT, 0});
    }
    // A later caller rings: the turn sees it, so the modem reading need not
    // ask the listening socket itself.
    size_t ours = fds.size();
    transport_.WatchForCall(fds);
    if (fds.size() > ours) ringAt_ = static_cast<int>(ours - start);
    return ended || roomCame_ || (sink_ && InputHeld() > 0 && sink_->Room() > 0) ||
           (transport_.HoldsInput() && InputHeld() < InputLimit);
}

unsigned StreamLine::Dispatch(const pollfd* fds, size_t n) {
    if (transport_.AwaitingCall()) {
        // Outside a call the reading is asked seldom and stands for a turn.
        StatusChanged();
        if (transport_.CallCame(fds, n)) {
            TakeCall();
            return EndInput;
        }
        return EndTimeout;
    }
    if (!inCall_) StatusChanged();
    if (!inCall_ || n == 0) return inCall_ ? EndTimeout : EndInput;
    unsigned end = EndTimeout;
    short readEvents = fds[0].revents;
    short writeEvents = transport_.OneFd() ? fds[0].revents : (n > 1 ? fds[1].revents : 0);
    if ((readEvents & POLLIN) || (transport_.HoldsInput() && InputHeld() < InputLimit)) {
        Fill();
        end |= EndInput;
        // The answer ends the wait at once: the door's output and the keys
        // typed meanwhile move on in this turn.
        if (inCall_ && codecs_.Detecting() && codecs_.Settled()) FinishDetection();
    } else if (readEvents & (POLLHUP | POLLERR | POLLRDHUP)) {
        if (PeerGone()) end |= EndInput;
    }
    if (inCall_ && wantRoom_ && (writeEvents & (POLLOUT | POLLERR | POLLHUP))) {
        if (Flush()) end |= EndRoom;
    }
    if (roomCame_) end |= EndRoom;
    if (detectEnded_) {
        detectEnded_ = false;
        end |= EndRoom | EndInput;
    }
    if (ringAt_ >= 0 &&
        (static_cast<size_t>(ringAt_) >= n || transport_.CallCame(fds + ringAt_, 1))) {
        ringAt_ = -1;  // the reading asks the listening socket
        end |= EndInput;
    }
    size_t held = InputHeld();
    Pump();
    if (InputHeld() != held) end |= EndInput;
    ServeHangUp();
    if (!inCall_) end |= EndInput;
    // Without modem lines the turn has seen all that the reading holds but
    // a ring; a turn that waited reads it afresh.
    // The reading after one that waited need not ask again whether the
    // other end has gone when these events said it had not.
    unsigned long blocked = BlockedTurns();
    if (modemLines_ || blocked != blockedSeen_) StatusChanged();
    blockedSeen_ = blocked;
    peerThere_ = inCall_ && transport_.OneFd() && !(readEvents & (POLLHUP | POLLERR | POLLRDHUP));
    return end;
}

// The other end has gone when the descriptor reports a hang-up and nothing
// it sent before is still unread: the last bytes of a call are not lost.
bool StreamLine::PeerGone() {
    if (InputHeld() > 0) return false;
    bool readableEnd = false;
    if (!transport_.HungUp(readableEnd)) return false;
    if (readableEnd) {
        Fill();
        return !inCall_;
    }
    HangUp();
    return true;
}

ModemStatus StreamLine::ReadStatus() {
    ModemStatus s;
    bool known = false;
    if (inCall_) known = modemLines_ = transport_.ReadModemLines(s);
    if (!known) {
        s.cts = s.dsr = true;
        // Until the door answers, the call is there for it to answer: a door
        // that watches carrier does not give up before its first output.
        s.carrier = transport_.AwaitingCall() || (inCall_ && (peerThere_ || !PeerGone()));
        // The last turn watched the listening socket and nobody was waiting.
        s.ring = ringAt_ < 0 && transport_.Ringing();
    }
    peerThere_ = false;
    // Dropping DTR hung up: what still drains reaches no carrier the door sees.
    if (hangingUp_) s.carrier = false;
    return s;
}

void StreamLine::SetDtr(bool on) {
    bool was = dtr_;
    dtr_ = on;
    if (was && !on && transport_.StopAwaiting()) {
        // Hung up before the caller came: no call is taken after that.
        StatusChanged();
        return;
    }
    if (!inCall_) return;
    if (transport_.SetDtr(on)) {
        StatusChanged();
        return;
    }
    if (was && !on && transport_.HasSocket() && !hangingUp_) {
        FinishDetection();
        // A socket has no modem to hang up: dropping DTR ends the connection,
        // after what the door sent before it has gone out, unless the caller
        // has stopped taking it. The door sees the carrier go at once; the
        // loop's turns drain the rest meanwhile, so that nothing waits here.
        hangingUp_ = true;
        Flush();
        auto now = Clock::now();
        hangUpEnd_ = now + std::chrono::milliseconds(HangUpDrainMs);
        hangUpMoved_ = now;
        hangUpPending_ = Pending();
        stageRoom_ = 0;  // what the door says from now on is lost, as with a modem on hook
        StatusChanged();
        ServeHangUp();
    }
}

bool StreamLine::ServeHangUp() {
    if (!hangingUp_) return false;
    Flush();
    auto now = Clock::now();
    size_t pending = Pending();
    if (pending != hangUpPending_) {
        hangUpPending_ = pending;
        hangUpMoved_ = now;
    }
    auto stallAt = hangUpMoved_ + std::chrono::milliseconds(DrainStallMs);
    if (inCall_ && pending > 0 && now < hangUpEnd_ && now < stallAt) {
        auto next = std::min(hangUpEnd_, stallAt);
        DueWithin(static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) +
                  1);
        return false;
    }
    EndHangUp();
    return true;
}

void StreamLine::EndHangUp() {
    if (!hangingUp_) return;
    hangingUp_ = false;
    if (!inCall_) return;
    transport_.ShutDown();
    HangUp();
}

void StreamLine::SetRts(bool on) {
    rts_ = on;
    if (inCall_ && transport_.SetRts(on)) StatusChanged();
}

void StreamLine::Apply(const LineFormat& format) {
    if (inCall_) transport_.Apply(format);
}

}  // namespace host
