// The attach greeting and frames.
#include "pc/host/console/attach_protocol.h"

#include <algorithm>
#include <charconv>

namespace host::attach {
namespace {

constexpr size_t LongestType = 64;

bool TypeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '+' || c == '-' || c == '_';
}

bool ReadSide(std::string_view text, int& side) {
    // Three digits hold the largest side, 999: 024 reads as 24, while 0024 is refused before it is
    // parsed.
    if (text.empty() || text.size() > 3) return false;
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // text: 80x fails. A minus sign does parse, and the range check then refuses it.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
    return error == std::errc() && end == text.data() + text.size() && side >= 1 &&
           side <= LargestSide;
}

}  // namespace

bool SizeOk(int rows, int cols) {
    return rows >= 1 && rows <= LargestSide && cols >= 1 && cols <= LargestSide;
}

std::optional<std::pair<int, int>> ReadSize(std::string_view bytes) {
    if (bytes.size() != 4) return std::nullopt;
    // Through uint8_t, so that a byte above 127 does not turn negative where char is signed: 01 2C
    // gives 300.
    int rows = uint8_t(bytes[0]) << 8 | uint8_t(bytes[1]);
    int cols = uint8_t(bytes[2]) << 8 | uint8_t(bytes[3]);
    if (!SizeOk(rows, cols)) return std::nullopt;
    return std::pair{rows, cols};
}

bool TerminalTypeOk(std::string_view type) {
    return !type.empty() && type.size() <= LongestType &&
           std::all_of(type.begin(), type.end(), TypeChar);
}

std::string HelloLine(const Hello& hello) {
    return std::string(Greeting) + hello.type + " " + std::to_string(hello.rows) + " " +
           std::to_string(hello.cols) + "\n";
}

std::optional<Hello> ReadHello(std::string_view line) {
    if (!line.starts_with(Greeting)) return std::nullopt;
    line.remove_prefix(Greeting.size());
    size_t first = line.find(' ');
    // With the prefix gone, "xterm 24 80" has its blanks at 5 and 8. A third blank stays in the
    // columns' text, where ReadSide refuses it.
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    Hello hello;
    std::string_view type = line.substr(0, first);
    if (!TerminalTypeOk(type)) return std::nullopt;
    hello.type = type;
    if (!ReadSide(line.substr(first + 1, second - first - 1), hello.rows) ||
        !ReadSide(line.substr(second + 1), hello.cols))
        return std::nullopt;
    return hello;
}

std::string Frame(uint8_t kind, std::string_view bytes) {
    std::string out;
    while (true) {
        // The length byte holds at most 255: 600 bytes go out as frames of 255, 255 and 90, all of
        // the same kind.
        size_t n = std::min<size_t>(bytes.size(), 255);
        out += char(kind);
        out += char(n);
        out.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        // Tested after the append, so that empty input still gives one frame, of length 0.
        if (bytes.empty()) return out;
    }
}

std::string SizeFrame(int rows, int cols) {
    char bytes[4] = {char(rows >> 8), char(rows), char(cols >> 8), char(cols)};
    return Frame(FrameSize, std::string_view(bytes, 4));
}

bool FrameReader::Next(uint8_t& kind, std::string& bytes) {
    if (pending.size() < 2) return false;
    size_t n = uint8_t(pending[1]);
    // A partial frame stays in pending, with kind and bytes untouched, until the rest has been
    // added.
    if (pending.size() < 2 + n) return false;
    kind = uint8_t(pending[0]);
    bytes = pending.substr(2, n);
    pending.erase(0, 2 + n);
    return true;
}

}  // namespace host::attach
