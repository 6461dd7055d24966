// What the attach client and the door's console socket say to each other.
//
// The client opens with one line: "filtrace-attach 1 TERM ROWS COLS\n". The
// door answers "ok\n" and from then on sends the terminal's bytes as its own
// renderer writes them for that terminal type, or "no " and the reason and
// closes. The client's keys and news follow in frames of a kind byte, a
// length byte and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace host::attach {

constexpr std::string_view Greeting = "filtrace-attach 1 ";
constexpr size_t LongestGreeting = 128;
constexpr size_t LongestAnswer = 256;

enum : uint8_t {
    FrameKeys = 'k',    // the terminal's bytes as typed
    FrameSize = 'z',    // rows and columns, each 16 bits, high byte first
    FrameDetach = 'd',  // the sysop leaves: the door gives the terminal back, then closes
};

struct Hello {
    std::string type;  // terminfo name
    int rows = 0, cols = 0;
};

// The rows and the columns of a sysop's terminal, in the greeting as in a
// size frame.
constexpr int LargestSide = 999;
bool SizeOk(int rows, int cols);
// A size frame's rows and columns; nullopt when the frame is not 4 bytes or
// a side is outside 1 to LargestSide.
std::optional<std::pair<int, int>> ReadSize(std::string_view bytes);

// Letters, digits and ".+-_", 1 to 64 of them.
bool TerminalTypeOk(std::string_view type);
std::string HelloLine(const Hello& hello);
// The greeting line without its line end; nullopt when it is not one. Rows
// and columns are 1 to 999.
std::optional<Hello> ReadHello(std::string_view line);

std::string Frame(uint8_t kind, std::string_view bytes);
std::string SizeFrame(int rows, int cols);

// Takes whole frames from the front of a received stream, one at a time.
struct FrameReader {
    std::string pending;
    // The next whole frame's kind and bytes; false when none is complete.
    bool Next(uint8_t& kind, std::string& bytes);
};

}  // namespace host::attach
