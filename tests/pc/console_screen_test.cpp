// The headless console: CP437 glyphs as Unicode, the screen dump, and the
// keyboard file whose bytes are BIOS key bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/crt/crt.h"
#include "pc/crt/view.h"
#include "pc/dos/dos.h"
#include "pc/host/console/console.h"
#include "pc/host/console/keyboard_file.h"
#include "pc/host/loop.h"
#include "pc/timer/timer.h"

namespace {

TEST(ConsoleGlyphs, EveryByteHasItsOwnGlyph) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'},
                          {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x41, U'A'},
                          {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'},
                          {0xC4, U'\u2500'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
                          {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
    for (const auto& c : cases) {
        EXPECT_EQ(host::Cp437Glyph(c.byte), c.glyph) << int(c.byte);
        // Bytes 0x00 and 0x20 are both drawn as a space, so the way back can give only one of
        // them. It gives 0x20, as the loop over all bytes below confirms, and 0 is left out here.
        if (c.byte != 0) {
            EXPECT_EQ(host::Cp437FromUnicode(c.glyph), c.byte) << int(c.byte);
        }
    }
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b) {
        // insert reports false for a glyph already in the set, so this fails as soon as a byte
        // shares its glyph with an earlier one.
        EXPECT_TRUE(seen.insert(host::Cp437Glyph(uint8_t(b))).second) << "glyph of " << b;
        EXPECT_EQ(host::Cp437FromUnicode(host::Cp437Glyph(uint8_t(b))), b);
    }
    EXPECT_EQ(host::Cp437FromUnicode(U'\u4E2D'), -1);
    EXPECT_EQ(host::Cp437ToUtf8("\xFE \xC4\x01"), "\u25A0 \u2500\u263A");
}

class ScreenDumpTest : public testing::Test {
  protected:
    void SetUp() override {
        dos::Reset();
        crt::Reset();
    }
    void TearDown() override { crt::Reset(); }
};

// What WriteScreenDump writes, through a pipe.
std::string WrittenDump() {
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    // The dump is written in full before anything is read, on one thread, so the pipe must hold
    // all of it; a full pipe would block the write for good.
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 16);
    bool ok = host::WriteScreenDump(ends[1], crt::CurrentView());
    // With this end left open the last read would wait for more data instead of returning 0, and
    // the loop would never finish.
    close(ends[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, size_t(n));
    close(ends[0]);
    return ok ? got : "write failed";
}

TEST_F(ScreenDumpTest, OneLinePerRowBlankRowsEmptyTrailingBlanksTrimmed) {
    crt::GotoXY(1, 2);
    crt::Write("\xFE Runtime error   ");
    crt::GotoXY(78, 4);
    crt::Write(std::string("x\0\xFF", 3));  // 0 and 255 look blank too
    crt::GotoXY(3, 25);
    crt::Write("\xC4\xC4");
    std::string dump = host::ScreenDumpText(crt::CurrentView());
    // Row 1 is blank, row 2 loses the blanks after its text, and row 4 keeps the 77 columns before
    // its x. Rows 5 to 24 add 20 empty lines, and row 25 brings the line ends to 25.
    std::string expected = "\n\u25A0 Runtime error\n\n" + std::string(77, ' ') + "x\n";
    for (int row = 5; row <= 24; ++row)
        expected += "\n";
    expected += "  \u2500\u2500\n";
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(WrittenDump(), expected) << "the end after a signal writes the same";

    crt::TextMode(3, true);
    EXPECT_EQ(host::ScreenDumpText(crt::CurrentView()), std::string(50, '\n'));
    EXPECT_EQ(WrittenDump(), std::string(50, '\n'));
}

// A release of the time slice blocks until the next minute boundary; here
// the next deadline is never more than a moment away.
int SoonDeadline() {
    return 20;
}
int MinuteDeadline() {
    return timer::MsToNextMinute();
}

// The deadline hook, the keyboard file and the screen outlive a test, so TearDown puts each back
// before the next one runs.
class KeyboardFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dos::Reset();
        crt::Reset();
        host::SetDeadlineHook(SoonDeadline);
        char tmpl[] = "/tmp/keyboard_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        host::SetDeadlineHook(MinuteDeadline);
        host::CloseKeyboardFile();
        crt::Reset();
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

// KeyPressed comes before each ReadKey, so the loop stops when no key is ready instead of asking
// for one. An extended key takes two reads, 0 and then its code, and both bytes land in the
// string.
std::string TakeAll() {
    std::string got;
    while (crt::KeyPressed())
        got += crt::ReadKey();
    return got;
}

TEST_F(KeyboardFileTest, FileBytesAreKeysReadAsTheyAreAskedFor) {
    std::string path = dir_ + "/keys";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened as a keyboard. The explicit 6 keeps the zeros in the string; the
    // last one has no code after it and never comes out as a key.
    std::ofstream(path, std::ios::binary) << std::string("ab\0#\r\0", 6);  // a lone 0 at the end
    ASSERT_TRUE(host::OpenKeyboardFile(path));
    host::SetIdleBlocking(false);
    EXPECT_TRUE(crt::KeyPressed());
    EXPECT_EQ(crt::ReadKey(), 'a');
    EXPECT_EQ(TakeAll(), std::string("b\0#\r", 4));
    EXPECT_FALSE(host::KeyboardFileLive());
    EXPECT_FALSE(host::ConsoleKeysCanArrive());
    host::SetIdleBlocking(true);
}

TEST_F(KeyboardFileTest, FifoWaitsForWritersWithoutEverEnding) {
    std::string path = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ASSERT_TRUE(host::OpenKeyboardFile(path));
    crt::ReleaseTimeSlice();  // nothing to do, woken by nothing: to the deadline
    EXPECT_FALSE(crt::KeyPressed());
    // An extended key is split between two writers: its 0 ends the first part and its code, the
    // semicolon (59, F1), begins the second. Both must come out in order as if written together.
    for (const char* part : {"x\0", ";y"}) {
        // With O_NONBLOCK, opening a FIFO for writing fails when nobody has it open for reading,
        // so success shows that the keyboard still holds its end.
        int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, part, 2), 2);
        close(w);  // the writer goes; the keyboard stays
    }
    EXPECT_EQ(TakeAll(), std::string("x\0;y", 4));
    EXPECT_TRUE(host::KeyboardFileLive());
    EXPECT_FALSE(crt::KeyPressed());
}

TEST_F(KeyboardFileTest, MissingFileIsNoKeyboard) {
    EXPECT_FALSE(host::OpenKeyboardFile(dir_ + "/none"));
    EXPECT_FALSE(host::ConsoleKeysCanArrive());
}

}  // namespace

namespace {

// Clears DOS_COM1 to DOS_COM8 around each test, so that settings from the shell cannot match a
// descriptor by chance.
class CallerLineTest : public testing::Test {
  protected:
    void SetUp() override {
        for (int n = 1; n <= 8; ++n) {
            std::string name = "DOS_COM" + std::to_string(n);
            const char* v = std::getenv(name.c_str());
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // nullopt marks a variable that was not set, so TearDown removes it rather than
            // leaving it empty.
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
            unsetenv(name.c_str());
        }
    }
    void TearDown() override {
        for (auto& [name, value] : saved_)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(CallerLineTest, DescriptorsOfTheSerialPortsHostEndsAreTheCallersLine) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    char tmpl[] = "/tmp/caller_line_XXXXXX";
    int file = mkstemp(tmpl);
    ASSERT_GE(file, 0);
    // A second open gives a different descriptor number for the same file, so the match through
    // DOS_COM4 cannot come from comparing numbers.
    int again = open(tmpl, O_RDONLY);
    EXPECT_FALSE(host::IsCallerLine(pair[0]));
    setenv("DOS_COM2", ("fd:" + std::to_string(pair[0]) + ",telnet").c_str(), 1);
    EXPECT_TRUE(host::IsCallerLine(pair[0]));
    EXPECT_FALSE(host::IsCallerLine(pair[1]));  // the other end is another socket
    EXPECT_FALSE(host::IsCallerLine(file));
    setenv("DOS_COM4", tmpl, 1);
    EXPECT_TRUE(host::IsCallerLine(again));  // the same file through another descriptor
    setenv("DOS_COM1", "tcp:127.0.0.1:2323", 1);
    EXPECT_FALSE(host::IsCallerLine(pair[1]));
    setenv("DOS_COM1", "stdio", 1);
    // The copy has a number of its own but refers to the same open file as standard output, which
    // is enough to count as the line.
    int out = dup(STDOUT_FILENO);
    EXPECT_TRUE(host::IsCallerLine(out));
    close(out);
    close(again);
    close(file);
    unlink(tmpl);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
