// The ws: line: a browser caller's whole call on contrib/web's page in
// headless Chromium, and peers that break the protocol, whose connection is
// closed without harm to the door.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

constexpr int SkipCode = 77;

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

TEST(WsLine, BrowserCallerMakesAWholeCallOnThePage) {
    WsDoor ws;
    ASSERT_TRUE(ws.Start());
    std::string dir = e2e::TempDir("browser");
    std::string shot = dir + "/more-prompt.png";
    e2e::Process browser;
    e2e::DoorOptions run;
    run.program = "node";
    run.args = {std::string(FILTRACE_SOURCE_DIR) + "/tests/web/browser_call.mjs",
                std::to_string(ws.port), shot};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    run.fds.push_back({1, out[1]});
    if (!e2e::ProgramOnPath("node")) GTEST_SKIP() << "needs node";
    ASSERT_TRUE(browser.Start(run)) << browser.Error();
    close(out[1]);
    std::optional<int> code = browser.Wait(4 * e2e::WaitLimitMs);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    close(out[0]);
    if (code == SkipCode) GTEST_SKIP() << said;
    ASSERT_EQ(code, 0) << said << browser.Stderr() << "\ndoor: " << ws.door.Stderr();
    EXPECT_EQ(ws.door.Wait(), 0) << ws.door.Stderr();
    EXPECT_FALSE(e2e::ReadHostFile(shot).empty());
    // The screenshot stays for a look when asked for.
    if (getenv("FILTRACE_KEEP_SCREENSHOT") == nullptr) e2e::RemoveTree(dir);
}

// The opening of a browser's call, as the protocol's own example has it.
const std::string Upgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
const std::string Accepted = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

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
