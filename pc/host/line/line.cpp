// Host ends by name (DOS_COMn), and the ports' shared lines.
#include "pc/host/line/line.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/host/line/line_stream.h"
#include "pc/host/line/transport_descriptor.h"
#include "pc/host/line/transport_device.h"
#include "pc/host/line/transport_stdio.h"
#include "pc/host/line/transport_tcp.h"
#include "pc/host/line/transport_ws.h"
#include "pc/host/loop.h"

namespace host {
namespace {

// Returns at least one part, the whole of s when sep is absent, so a caller may use parts[0] and
// back() unchecked. The parts are views into s and last only as long as its text. Two separators
// in a row give an empty part.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Only a is lowered, so b must be given in lower case: "TELNET" matches "telnet".
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Takes digits alone, so a sign or a blank fails. The limit of six digits keeps n at 999999 or
// less, which an int holds. On failure n may be left with a partial value.
bool ParseNumber(std::string_view s, int& n) {
    if (s.empty() || s.size() > 6) return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return true;
}

// Port numbers 1 to 8 index these arrays directly; entry 0 stays empty.
std::shared_ptr<Line> comLines[9];
// The bool turns true once a line of that port has been closed, which tells a closed line's tally
// from none at all.
std::pair<bool, LineTally> closedTally[9];
CallerTerminal closedCaller[9];
bool comTried[9];

}  // namespace

uint8_t ModemBits(const ModemStatus& s) {
    return static_cast<uint8_t>((s.cts ? ModemCts : 0) | (s.dsr ? ModemDsr : 0) |
                                (s.ring ? ModemRing : 0) | (s.carrier ? ModemCarrier : 0));
}

// Puts together only what is known: a UTF-8 caller of type xterm with 80 columns and 24 rows gives
// "UTF-8, xterm, 80x24". The size is left out unless both numbers are above zero.
std::string DescribeCaller(const CallerTerminal& caller) {
    if (!caller.found) return {};
    std::string text = caller.utf8 ? "UTF-8" : "CP437";
    if (!caller.answered) text += " (no answer to the probe)";
    if (!caller.type.empty()) text += ", " + caller.type;
    if (caller.columns > 0 && caller.rows > 0)
        text += ", " + std::to_string(caller.columns) + "x" + std::to_string(caller.rows);
    return text;
}

ModemStatus Line::Status() {
    uint8_t m = ModemLines();
    return {(m & ModemCts) != 0, (m & ModemDsr) != 0, (m & ModemRing) != 0,
            (m & ModemCarrier) != 0};
}

// statusLeft_ is set before ReadStatus runs, so that a value ReadStatus itself leaves there is not
// overwritten.
uint8_t Line::RefreshModemLines() {
    // A reading that finds the call ended asks for the next one itself.
    statusLeft_ = statusLife_ - 1;
    modem_ = ModemBits(ReadStatus());
    return modem_;
}

// Two limits end the wait with false: waitMs for the whole drain, and DrainStallMs without a
// change in Pending. Each change restarts the second limit but not the first, so a slow line that
// still moves gets the full time while a stuck one is given up early. Nothing pending is success
// at once, even with waitMs 0.
bool DrainLine(Line& line, int waitMs) {
    auto now = std::chrono::steady_clock::now();
    auto deadline = now + std::chrono::milliseconds(waitMs);
    auto moved = now;
    size_t pending = line.Pending();
    for (;;) {
        if (line.Flush() || line.Pending() == 0) return true;
        now = std::chrono::steady_clock::now();
        if (line.Pending() != pending) {
            pending = line.Pending();
            moved = now;
        }
        if (now - moved >= std::chrono::milliseconds(DrainStallMs)) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) return false;
        // With the fake clock no wait blocks; the bound is real time still.
        if (!IdleBlocking()) poll(nullptr, 0, 1);
        // At most 100 ms a turn, so that progress and both limits are looked at again during a
        // long drain.
        Wait(static_cast<int>(std::min<long>(left.count(), 100)));
    }
}

bool ReadLineName(std::string_view name, LineName& line, std::string& error) {
    line = LineName{};
    // The base may itself hold commas only as a device path would; the
    // options are the trailing words that name one.
    std::vector<std::string_view> parts = Split(name, ',');
    // Options are taken from the end until a word is not one: "tcp:localhost:2323,telnet,auto"
    // loses auto, then telnet, and leaves the base. The first part is never taken, so parts[0]
    // below exists even for an empty name.
    while (parts.size() > 1) {
        if (SameWord(parts.back(), "telnet"))
            line.telnet = true;
        else if (SameWord(parts.back(), "utf8"))
            line.utf8 = true;
        else if (SameWord(parts.back(), "auto"))
            line.detect = true;
        else if (SameWord(parts.back(), "raw"))
            line.raw = true;
        else
            break;
        parts.pop_back();
    }
    if (line.utf8 && line.detect) {
        error = ",auto finds the encoding per call; leave out ,utf8";
        return false;
    }
    std::string base(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i)
        base.append(1, ',').append(parts[i]);
    line.base = base;
    if (base.empty()) {
        error = "no host end named: expected " + std::string(LineNameForms);
        return false;
    }
    std::string_view first = parts[0];
    bool tcp = first.size() > 4 && SameWord(first.substr(0, 4), "tcp:");
    bool ws = first.size() > 3 && SameWord(first.substr(0, 3), "ws:");
    bool fd = first.size() > 3 && SameWord(first.substr(0, 3), "fd:");
    bool stdio = SameWord(first, "stdio");
    // Only a device's path holds a comma: after any other kind, a word that
    // is left is an option misspelt.
    if ((tcp || ws || fd || stdio) && parts.size() > 1) {
        error =
            std::string(parts.back()) + " is no line option: expected telnet, utf8, auto or raw";
        return false;
    }
    if (stdio) {
        line.kind = LineName::Kind::Stdio;
        return true;
    }
    if (fd) {
        line.kind = LineName::Kind::Descriptor;
        if (!ParseNumber(first.substr(3), line.fd)) {
            error = base + ": not a descriptor number: expected fd:N, N from 0";
            return false;
        }
        return true;
    }
    if (tcp || ws) {
        line.kind = tcp ? LineName::Kind::Tcp : LineName::Kind::Ws;
        std::string_view rest = first.substr(tcp ? 4 : 3);
        const char* form = tcp ? "tcp:HOST:PORT" : "ws:HOST:PORT";
        // The last colon divides host from port, so a host may hold colons itself: "tcp:::1:2323"
        // gives host "::1" and port "2323". An empty host passes here, an empty port does not.
        size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == rest.size()) {
            error = base + ": expected " + form;
            return false;
        }
        line.host = std::string(rest.substr(0, colon));
        line.port = std::string(rest.substr(colon + 1));
        int port = 0;
        if (!ParseNumber(line.port, port) || port < 1 || port > 65535) {
            error = line.port + " is no TCP port: expected " + form + ", PORT 1 to 65535";
            return false;
        }
        return true;
    }
    // A device path with a word after a comma that is no option: the word is
    // taken for a misspelt option unless the path with it is there.
    if (parts.size() > 1 && access(base.c_str(), F_OK) != 0 &&
        access(std::string(first).c_str(), F_OK) == 0) {
        // With "/dev/ttyS0,telent" the path before the comma exists and the joined one does not,
        // so telent is reported. When neither exists, the name goes on as a device.
        error =
            std::string(parts.back()) + " is no line option: expected telnet, utf8, auto or raw";
        return false;
    }
    line.kind = LineName::Kind::Device;
    return true;
}

std::shared_ptr<Line> OpenLine(std::string_view name, std::string& error) {
    // A write to a line whose other end has gone must not end the door.
    signal(SIGPIPE, SIG_IGN);
    LineName line;
    if (!ReadLineName(name, line, error)) return nullptr;
    StreamOptions options;
    options.telnet = line.telnet;
    options.utf8 = line.utf8;
    options.detect = line.detect;
    options.raw = line.raw;
    switch (line.kind) {
        case LineName::Kind::Stdio:
            return StreamLine::Make(StdioTransport::Adopt(error), options);
        case LineName::Kind::Descriptor:
            return StreamLine::Make(DescriptorTransport::Adopt(line.fd, error), options);
        case LineName::Kind::Tcp:
        case LineName::Kind::Ws: {
            std::unique_ptr<Transport> transport;
            if (line.kind == LineName::Kind::Tcp)
                transport = TcpTransport::Listen(line.host, line.port, error);
            else
                transport = WsTransport::Listen(line.host, line.port, error);
            if (!transport) error = line.base + ": " + error;
            return StreamLine::Make(std::move(transport), options);
        }
        case LineName::Kind::Device:
            break;
    }
    return StreamLine::Make(DeviceTransport::Open(line.base, error), options);
}

std::shared_ptr<Line> ComLine(int n) {
    if (n < 1 || n > 8) return nullptr;
    if (!comTried[n]) {
        // Marked before the attempt, so a port that fails to open prints its error once and gives
        // null from then on, until CloseComLines clears the mark.
        comTried[n] = true;
        std::string var = "DOS_COM" + std::to_string(n);
        const char* name = std::getenv(var.c_str());
        if (name && *name) {
            std::string error;
            comLines[n] = OpenLine(name, error);
            if (!comLines[n]) std::fprintf(stderr, "%s: %s\n", var.c_str(), error.c_str());
        }
    }
    return comLines[n];
}

CallerTerminal ComCaller(int n) {
    std::shared_ptr<Line> line;
    if (n >= 1 && n <= 8) {
        line = comLines[n];
        // Without an open line the answer is what the port's last closed line knew, or a default
        // CallerTerminal when none was closed.
        if (!line) return closedCaller[n];
    }
    return line->Caller();
}

// Empties the table first and closes afterwards, so a ComLine call made once the table is empty
// does not hand out a line that is closing. With the tried marks cleared, the next ComLine reads
// the environment again and opens anew. Tally and caller are saved for ComLineTally and ComCaller.
void CloseComLines() {
    std::shared_ptr<Line> lines[9];
    {
        for (int n = 0; n < 9; ++n) {
            lines[n].swap(comLines[n]);
            comTried[n] = false;
        }
    }
    for (int n = 0; n < 9; ++n) {
        if (!lines[n]) continue;
        lines[n]->Close();
        // The closing drain counts: the tally is taken after it.
        closedTally[n] = {true, lines[n]->Tally()};
        closedCaller[n] = lines[n]->Caller();
    }
}

// An open line's tally comes before a saved one, so a port opened again reports its present line.
// False, with name and tally untouched, means a port out of range or one with no line open or
// closed so far.
bool ComLineTally(int n, std::string& name, LineTally& tally) {
    if (n < 1 || n > 8) return false;
    std::shared_ptr<Line> line;
    {
        line = comLines[n];
        if (!line && !closedTally[n].first) return false;
        if (!line) tally = closedTally[n].second;
    }
    if (line) tally = line->Tally();
    // Read at the time of the call, options included; an unset variable gives an empty name, not a
    // failure.
    const char* value = std::getenv(("DOS_COM" + std::to_string(n)).c_str());
    name = value != nullptr ? value : "";
    return true;
}

}  // namespace host
