// The attachable console's socket: its greeting and frames, who may open
// it, what is left at its path, one sysop at a time, and the terminal given
// back on detach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/host/console/attach.h"
#include "pc/host/console/attach_protocol.h"
#include "pc/host/console/console.h"
#include "pc/host/console/terminal.h"

namespace {

using namespace host::attach;

TEST(AttachProtocol, Greeting) {
    struct Case {
        const char* line;
        bool valid;
        const char* type;
        int rows, cols;
    };
    const Case cases[] = {
        {"filtrace-attach 1 xterm-256color 24 80", true, "xterm-256color", 24, 80},
        {"filtrace-attach 1 screen.xterm+x_y 999 1", true, "screen.xterm+x_y", 999, 1},
        {"filtrace-attach 1 xterm 0 80", false, "", 0, 0},
        {"filtrace-attach 1 xterm 24 1000", false, "", 0, 0},
        {"filtrace-attach 1 xterm 24 8x", false, "", 0, 0},
        {"filtrace-attach 1 xterm 24", false, "", 0, 0},
        {"filtrace-attach 1 ../x 24 80", false, "", 0, 0},
        {"filtrace-attach 1  24 80", false, "", 0, 0},
        {"filtrace-attach 2 xterm 24 80", false, "", 0, 0},
        {"GET / HTTP/1.0", false, "", 0, 0},
        {"", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<Hello> hello = ReadHello(c.line);
        ASSERT_EQ(hello.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(hello->type, c.type);
        EXPECT_EQ(hello->rows, c.rows);
        EXPECT_EQ(hello->cols, c.cols);
        std::string line = HelloLine(*hello);
        EXPECT_EQ(line, std::string(c.line) + "\n");
    }
    EXPECT_FALSE(TerminalTypeOk(std::string(65, 'x')));
    EXPECT_TRUE(TerminalTypeOk(std::string(64, 'x')));
}

TEST(AttachProtocol, FramesWholeAndByteByByte) {
    std::string keys(300, 'k');
    std::string stream = Frame(FrameKeys, keys) + SizeFrame(50, 132) + Frame(FrameDetach, "");
    for (bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        FrameReader reader;
        std::string gotKeys, gotSize;
        int detaches = 0;
        auto drain = [&] {
            uint8_t kind;
            std::string bytes;
            while (reader.Next(kind, bytes)) {
                if (kind == FrameKeys) gotKeys += bytes;
                if (kind == FrameSize) gotSize = bytes;
                if (kind == FrameDetach) ++detaches;
            }
        };
        if (byteByByte) {
            for (char c : stream) {
                reader.pending += c;
                drain();
            }
        } else {
            reader.pending = stream;
            drain();
        }
        EXPECT_EQ(gotKeys, keys);
        EXPECT_EQ(gotSize, std::string("\x00\x32\x00\x84", 4));
        EXPECT_EQ(detaches, 1);
        EXPECT_TRUE(reader.pending.empty());
    }
}

class AttachSocket : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/attach-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/console.sock";
        const char* term = std::getenv("TERM");
        if (term != nullptr) savedTerm_ = term;
    }
    void TearDown() override {
        host::CloseAttachConsole();
        std::filesystem::remove_all(dir_);
        if (savedTerm_.empty())
            unsetenv("TERM");
        else
            setenv("TERM", savedTerm_.c_str(), 1);
    }

    int Dial() {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Serves the console until the peer has an answer line; gives it.
    std::string Answer(int fd) {
        std::string line;
        for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
            host::PollAttachConsole();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char c;
            if (recv(fd, &c, 1, 0) != 1) break;
            line += c;
        }
        return line;
    }
    // Serves the console and reads what arrives for a while, until the
    // connection ends or the text has come.
    std::string Collect(int fd, std::string_view until, int slices = 300) {
        std::string got;
        for (int i = 0; i < slices; ++i) {
            host::PollAttachConsole();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
            if (!until.empty() && got.find(until) != std::string::npos) break;
        }
        return got;
    }
    bool Send(int fd, const std::string& bytes) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    std::string dir_, path_, savedTerm_;
};

TEST_F(AttachSocket, OnlyTheUserMayOpenIt) {
    std::string error;
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());

    // Another user whom a loosened mode lets connect is still refused, by
    // the peer's uid. Only root can be another user here.
    if (geteuid() != 0) GTEST_SKIP() << "another user's connection needs root";
    ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = Dial();
        if (fd < 0) _exit(3);
        std::string greeting = HelloLine({"xterm", 24, 80});
        if (send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) < 0) _exit(4);
        std::string line;
        char c;
        while (line.size() < 100 && recv(fd, &c, 1, 0) == 1 && c != '\n')
            line += c;
        _exit(line == "no this console belongs to another user" ? 0 : 5);
    }
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i) {
        host::PollAttachConsole();
        usleep(5000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(AttachSocket, WhatIsLeftAtThePath) {
    std::string error;
    // A file that is not a socket stays as it is.
    std::ofstream(path_) << "notes";
    EXPECT_FALSE(host::OpenAttachConsole(path_, error));
    EXPECT_NE(error.find("exists and is not a socket"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(path_), 5u);
    std::filesystem::remove(path_);

    // The socket of a door that was killed is replaced.
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;
    EXPECT_TRUE(host::AttachConsoleOpen());

    // The socket file goes at the end.
    host::CloseAttachConsole();
    EXPECT_FALSE(std::filesystem::exists(path_));

    // Only its own: a socket that another door put at the path meanwhile stays.
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;
    ASSERT_TRUE(std::filesystem::remove(path_));
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        host::CloseAttachConsole();
        EXPECT_TRUE(std::filesystem::is_socket(path_));
        close(fd);
        std::filesystem::remove(path_);
    }

    // A running door's socket is no one else's to take.
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;
    std::string second;
    EXPECT_FALSE(host::OpenAttachConsole(path_, second));
    EXPECT_NE(second.find("is the console of a door that is running"), std::string::npos) << second;
    EXPECT_TRUE(std::filesystem::exists(path_));

    std::string tooLong = dir_ + "/" + std::string(120, 'x');
    EXPECT_FALSE(host::OpenAttachConsole(tooLong, error));
}

TEST_F(AttachSocket, OneSysopAtATimeAndTheTerminalGivenBack) {
    std::string error;
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;

    // Not a client of ours: told so and closed.
    int stranger = Dial();
    ASSERT_GE(stranger, 0);
    ASSERT_TRUE(Send(stranger, "GET / HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(Answer(stranger), "no this is a Filtrace sysop console: use filtrace attach\n");
    close(stranger);

    int sysop = Dial();
    ASSERT_GE(sysop, 0);
    ASSERT_TRUE(Send(sysop, HelloLine({"xterm", 25, 80})));
    ASSERT_EQ(Answer(sysop), "ok\n");
    EXPECT_TRUE(host::TerminalActive());

    // The screen reaches the sysop as the renderer draws it.
    uint8_t cells[25 * 160];
    for (int i = 0; i < 25 * 80; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 0x07;
    }
    std::memcpy(cells, "H\x07i\x07", 4);
    host::ScreenView view;
    view.cells = cells;
    host::ConsoleShow(view, true);
    std::string drawn = Collect(sysop, "i");
    EXPECT_NE(drawn.find("Hi"), std::string::npos);

    int second = Dial();
    ASSERT_GE(second, 0);
    ASSERT_TRUE(Send(second, HelloLine({"xterm", 25, 80})));
    EXPECT_EQ(Answer(second), "no another sysop is attached to this console\n");
    close(second);

    // The sysop's keys come out as the BIOS gives them: F1 is 0, 59.
    ASSERT_TRUE(Send(sysop, Frame(FrameKeys, "a\x1bOP")));
    std::string keys;
    for (int i = 0; i < 200 && keys.size() < 3; ++i) {
        char bytes[2];
        int n = host::NextConsoleKey(bytes);
        keys.append(bytes, size_t(n));
        if (n == 0) usleep(5000);
    }
    EXPECT_EQ(keys, std::string("a\0;", 3));

    // Detach: the terminal is given back to the sysop and the end marked.
    ASSERT_TRUE(Send(sysop, Frame(FrameDetach, "")));
    std::string last = Collect(sysop, "");
    EXPECT_TRUE(last.ends_with("\x1b_filtrace:end\x1b\\")) << last;
    EXPECT_FALSE(host::TerminalActive());
    close(sysop);

    // And the next sysop may come.
    int next = Dial();
    ASSERT_GE(next, 0);
    ASSERT_TRUE(Send(next, HelloLine({"xterm", 25, 80})));
    EXPECT_EQ(Answer(next), "ok\n");
    close(next);
    Collect(-1, "", 5);
    host::PollAttachConsole();
    EXPECT_FALSE(host::TerminalActive()) << "a sysop whose terminal closed is let go";
}

// A sysop whose terminal takes nothing (a stopped client, a dead ssh
// session) is let go once too much waits for it; the door never blocks.
TEST_F(AttachSocket, AStalledSysopIsLetGo) {
    std::string error;
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;
    int sysop = Dial();
    ASSERT_GE(sysop, 0);
    ASSERT_TRUE(Send(sysop, HelloLine({"xterm", 50, 80})));
    ASSERT_EQ(Answer(sysop), "ok\n");
    uint8_t cells[50 * 160];
    host::ScreenView view;
    view.cells = cells;
    view.rows = 50;
    int draws = 0;
    for (; draws < 20000 && host::TerminalActive(); ++draws) {
        // Every cell changes, in another colour, at every picture.
        for (int i = 0; i < 50 * 80; ++i) {
            cells[i * 2] = uint8_t('A' + (i + draws) % 26);
            cells[i * 2 + 1] = uint8_t(1 + (i + draws) % 15);
        }
        host::ConsoleShow(view, true);
    }
    EXPECT_FALSE(host::TerminalActive()) << "still attached after " << draws << " pictures";
    close(sysop);
}

// A size frame has the greeting's limits: one outside them is dropped,
// the door alive and its terminal as it was; one within them is taken.
TEST_F(AttachSocket, SizeFramesOutsideTheLimitsAreDropped) {
    EXPECT_EQ(ReadSize(std::string("\x00\x19\x00\x50", 4)), std::pair(25, 80));
    EXPECT_EQ(ReadSize(std::string("\x03\xE7\x00\x01", 4)), std::pair(999, 1));
    EXPECT_EQ(ReadSize(std::string("\x03\xE8\x00\x50", 4)), std::nullopt);
    EXPECT_EQ(ReadSize(std::string("\x00\x19\x00", 3)), std::nullopt);
    std::string error;
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;
    int sysop = Dial();
    ASSERT_GE(sysop, 0);
    ASSERT_TRUE(Send(sysop, HelloLine({"xterm", 25, 80})));
    ASSERT_EQ(Answer(sysop), "ok\n");
    for (auto [rows, cols] :
         {std::pair{65535, 65535}, {5000, 5000}, {0, 80}, {25, 0}, {1000, 80}}) {
        SCOPED_TRACE(testing::Message() << rows << "x" << cols);
        ASSERT_TRUE(Send(sysop, SizeFrame(rows, cols)));
        Collect(sysop, "", 5);
        EXPECT_TRUE(host::TerminalActive());
        EXPECT_EQ(host::TerminalRows(), 25);
    }
    ASSERT_TRUE(Send(sysop, SizeFrame(40, 100)));
    for (int i = 0; i < 200 && host::TerminalRows() != 40; ++i)
        Collect(sysop, "", 1);
    EXPECT_EQ(host::TerminalRows(), 40);
    close(sysop);
}

// A paste far larger than the door's key pipe: the door reads no more from
// the sysop while the pipe is full, so what the sysop's side could hand
// over stays within the sockets' and the pipe's own buffers; and once the
// door takes its keys, every one of them arrives, in order.
TEST_F(AttachSocket, APasteWaitsForTheDoorAndLosesNothing) {
    std::string error;
    ASSERT_TRUE(host::OpenAttachConsole(path_, error)) << error;
    int sysop = Dial();
    ASSERT_GE(sysop, 0);
    ASSERT_TRUE(Send(sysop, HelloLine({"xterm", 25, 80})));
    ASSERT_EQ(Answer(sysop), "ok\n");
    fcntl(sysop, F_SETFL, fcntl(sysop, F_GETFL) | O_NONBLOCK);
    auto letter = [](size_t i) { return char('a' + i % 26); };
    std::string frames;
    constexpr size_t Keys = 16 << 20;
    for (size_t i = 0; i < Keys; i += 255) {
        std::string keys;
        for (size_t k = i; k < std::min(Keys, i + 255); ++k)
            keys += letter(k);
        frames += Frame(FrameKeys, keys);
    }
    size_t sent = 0;
    auto push = [&] {
        while (sent < frames.size()) {
            ssize_t n = send(sysop, frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
    };
    // The door's turns without its keys being taken.
    for (int turn = 0; turn < 2000; ++turn) {
        push();
        host::PollAttachConsole();
    }
    EXPECT_LT(sent, size_t(4) << 20) << "the door read on while its key pipe was full";
    EXPECT_TRUE(host::TerminalActive());

    // The door takes its keys: each one comes, in order, none dropped.
    size_t got = 0;
    constexpr size_t Check = 160 << 10;
    for (int idle = 0; got < Check && idle < 2000;) {
        if (got % 256 == 0 || idle > 0) {
            push();
            host::PollAttachConsole();
        }
        char bytes[2];
        int n = host::NextConsoleKey(bytes);
        if (n == 0) {
            ++idle;
            usleep(1000);
            continue;
        }
        idle = 0;
        ASSERT_EQ(n, 1);
        ASSERT_EQ(bytes[0], letter(got)) << "key " << got;
        ++got;
    }
    EXPECT_EQ(got, Check);
    close(sysop);
}

}  // namespace
