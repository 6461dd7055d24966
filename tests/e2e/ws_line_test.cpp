// The ws: line: a browser caller's whole call on contrib/web's page in
// headless Chromium, and peers that break the protocol, whose connection is
// closed without harm to the door.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

constexpr int SkipCode = 77;

// A directory of the test's own, gone with the test however it ends (kept
// when FILTRACE_KEEP_SCREENSHOT is set, for a look at the screenshots).
struct OwnDir {
    std::string path = e2e::TempDir("browser");
    ~OwnDir() {
        if (getenv("FILTRACE_KEEP_SCREENSHOT") == nullptr) e2e::RemoveTree(path);
    }
};

// The opening of a browser's call, as the protocol's own example has it.
const std::string Upgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
const std::string Accepted = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// A door on one node whose COM1 is a ws: line on a free loopback port.
struct WsDoor {
    e2e::DoorNode node;
    e2e::Process door;
    int port = 0;

    testing::AssertionResult Start() {
        node.SetSerial(serial::Fossil);
        node.tree.WriteTransfers("DOWNLOAD.DAT", {serial::Transfer("Bob Fetcher", 1000)});
        node.Write();
        e2e::DoorOptions options = node.Options();
        port = e2e::FreeTcpPort();
        options.env.push_back({"DOS_COM1", "ws:127.0.0.1:" + std::to_string(port) + ",utf8"});
        if (!door.Start(options)) return testing::AssertionFailure() << door.Error();
        if (!e2e::WaitListening(port))
            return testing::AssertionFailure() << "no ws: line listening; " << door.Stderr();
        return testing::AssertionSuccess();
    }
};

// tests/web/browser_call.mjs on the lines' ports, tried in turn: what it
// said, with code its exit code (nullopt when it did not end in time).
std::string RunBrowserCall(const std::string& ports, const std::string& shot,
                           std::optional<int>& code) {
    e2e::Process browser;
    e2e::DoorOptions run;
    run.program = "node";
    run.args = {std::string(FILTRACE_SOURCE_DIR) + "/tests/web/browser_call.mjs", ports, shot};
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    run.fds.push_back({1, out[1]});
    bool started = browser.Start(run);
    close(out[1]);
    std::string said;
    code = std::nullopt;
    if (started) code = browser.Wait(4 * e2e::WaitLimitMs);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    close(out[0]);
    return said + (started ? browser.Stderr() : browser.Error());
}

TEST(WsLine, BrowserCallerMakesAWholeCallOnThePage) {
    if (!e2e::ProgramOnPath("node")) GTEST_SKIP() << "needs node";
    WsDoor ws;
    ASSERT_TRUE(ws.Start());
    OwnDir dir;
    std::string shot = dir.path + "/more-prompt.png";
    std::optional<int> code;
    std::string said = RunBrowserCall(std::to_string(ws.port), shot, code);
    if (code == SkipCode) GTEST_SKIP() << said;
    ASSERT_EQ(code, 0) << said << "\ndoor: " << ws.door.Stderr();
    EXPECT_EQ(ws.door.Wait(), 0) << ws.door.Stderr();
    EXPECT_FALSE(e2e::ReadHostFile(shot).empty());
}

bool CanBind(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

// A pool of two doors on ws: lines, a port for each node ({node} in the
// setting): the page finds node 1 in a call, is refused there at once, and
// makes its call on node 2.
TEST(WsLine, PageFindsTheFreeNodeOfThePool) {
    if (!e2e::ProgramOnPath("node")) GTEST_SKIP() << "needs node";
    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    node.tree.WriteTransfers("DOWNLOAD.DAT", {serial::Transfer("Bob Fetcher", 1000)});
    node.Write();
    node.Write(2);
    int base = 0;  // ports base*10+1 and base*10+2
    for (int tries = 0; tries < 100 && base == 0; ++tries) {
        int port = e2e::FreeTcpPort();
        if (port % 10 == 1 && CanBind(port + 1)) base = port / 10;
    }
    ASSERT_NE(base, 0) << "no two free ports in a row";
    e2e::DoorOptions options = node.Options({"--node-pool", "1-2"});
    options.env.push_back({"DOS_COM1", "ws:127.0.0.1:" + std::to_string(base) + "{node},utf8"});
    for (auto& [name, value] : options.env)
        if (name == "DOS_SCREEN_DUMP") value = node.tree.Root() + "/screen.{node}";
    int first = base * 10 + 1, second = base * 10 + 2;
    e2e::Process doors[2];
    ASSERT_TRUE(doors[0].Start(options)) << doors[0].Error();
    ASSERT_TRUE(e2e::WaitListening(first)) << doors[0].Stderr();
    ASSERT_TRUE(doors[1].Start(options)) << doors[1].Error();
    ASSERT_TRUE(e2e::WaitListening(second)) << doors[1].Stderr();

    // Node 1's call: a peer of the test's own.
    int fd = e2e::ConnectTcp(first);
    ASSERT_GE(fd, 0);
    e2e::CallerLine peer;
    peer.Adopt(fd, fd);
    ASSERT_TRUE(peer.Send(Upgrade));
    ASSERT_TRUE(peer.ReadUntil("to quit:")) << peer.Received();

    OwnDir dir;
    std::optional<int> code;
    std::string said = RunBrowserCall(std::to_string(first) + "," + std::to_string(second),
                                      dir.path + "/pool.png", code);
    if (code == SkipCode) GTEST_SKIP() << said;
    ASSERT_EQ(code, 0) << said << "\ndoors: " << doors[0].Stderr() << doors[1].Stderr();
    EXPECT_EQ(doors[1].Wait(), 0) << doors[1].Stderr();
    std::string root = node.tree.Root();
    EXPECT_NE(e2e::ReadHostFile(root + "/screen.2").find("Filtrace v1.0 for Veldan"),
              std::string::npos)
        << "node 2 took the page's call: " << e2e::ReadHostFile(root + "/screen.2");
    EXPECT_TRUE(doors[0].Running()) << "node 1's call goes on";
    EXPECT_EQ(e2e::ReadHostFile(root + "/screen.1"), "");
    peer.Hangup();
    EXPECT_EQ(doors[0].Wait(), 0) << doors[0].Stderr();
}

// A client frame's header: FIN and the opcode, a 64-bit length, a mask.
std::string FrameHeader(uint8_t opcode, uint64_t length, bool masked = true) {
    std::string h(1, char(0x80 | opcode));
    h += char((masked ? 0x80 : 0) | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
        h += char((length >> shift) & 0xFF);
    if (masked) h += std::string("\x01\x02\x03\x04", 4);
    return h;
}

// Peers that are no browser, or break the protocol: each has its
// connection closed, and the door ends its call as on a lost carrier.
TEST(WsLine, PeerThatBreaksTheProtocolIsClosed) {
    struct Case {
        const char* what;
        bool upgrade;  // the handshake first
        std::string bytes;
    };
    const Case cases[] = {
        {"a plain page request", false, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"no HTTP at all", false, std::string("\x16\x03\x01\x00\xff\r\n\r\n", 9)},
        {"a header beyond any limit", false,
         "GET / HTTP/1.1\r\nX-Junk: " + std::string(200 * 1024, 'a') + "\r\n\r\n"},
        {"a frame of a terabyte", true, FrameHeader(2, uint64_t(1) << 40)},
        {"a message beyond the limit", true, FrameHeader(1, 1 << 20) + std::string(4096, 'x')},
        {"an unmasked frame", true, FrameHeader(1, 5, false) + "hello"},
        {"an unknown opcode", true, FrameHeader(3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WsDoor ws;
        ASSERT_TRUE(ws.Start());
        int fd = e2e::ConnectTcp(ws.port);
        ASSERT_GE(fd, 0);
        e2e::CallerLine peer;
        peer.Adopt(fd, fd);
        if (c.upgrade) {
            ASSERT_TRUE(peer.Send(Upgrade));
            ASSERT_TRUE(peer.ReadUntil(Accepted)) << peer.Received();
        }
        peer.Send(c.bytes);  // the door may close before it has all
        EXPECT_TRUE(peer.SawHangup(e2e::WaitLimitMs)) << peer.Received();
        EXPECT_EQ(ws.door.Wait(), 0) << ws.door.Stderr();
        EXPECT_NE(ws.node.Dump().find("Lost carrier"), std::string::npos) << ws.node.Dump();
    }
}

// A well-behaved peer: the door's first words come in binary frames, its
// keys in a masked text frame reach the door.
TEST(WsLine, FramedKeysReachTheDoor) {
    WsDoor ws;
    ASSERT_TRUE(ws.Start());
    int fd = e2e::ConnectTcp(ws.port);
    ASSERT_GE(fd, 0);
    e2e::CallerLine peer;
    peer.Adopt(fd, fd);
    ASSERT_TRUE(peer.Send(Upgrade));
    ASSERT_TRUE(peer.ReadUntil("to quit:")) << peer.Received();
    size_t from = peer.Received().find(Accepted);
    ASSERT_NE(from, std::string::npos) << peer.Received();
    size_t body = peer.Received().find("\r\n\r\n", from);
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(uint8_t(peer.Received()[body + 4]), 0x82) << "a final binary frame";
    std::string keys = "demo.zip\r";
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    std::string frame = "\x81";
    frame += char(0x80 | keys.size());
    frame.append(mask, 4);
    for (size_t i = 0; i < keys.size(); ++i)
        frame += char(keys[i] ^ mask[i % 4]);
    ASSERT_TRUE(peer.Send(frame));
    ASSERT_TRUE(peer.ReadUntil("has been Downloaded")) << peer.Received();
    peer.Hangup();
    EXPECT_EQ(ws.door.Wait(), 0) << ws.door.Stderr();
}

}  // namespace
