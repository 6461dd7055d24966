// A caller on the built door's serial line, through both drivers and over
// every kind of host end: a query, a real telnet client, and the sysop's
// screen beside it.
#include "tests/e2e/serial_call.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace serial;

// The parameterised test takes one call from query to exit for each chosen mix of driver, host
// end, line options and emulation, and checks both the bytes received and the drawn screen. The
// tests after it replace one side of that call: a telnet client in tmux as the caller, a recording
// replayed by asciinema, or a tmux pane as the sysop's screen. They write the node first, let the
// line prepare the door's options, start the door, and only then connect. That order matters,
// because the options have to be complete when the door starts. Checks of colours and cells need
// the terminal emulator and are left out or skipped without it.
struct QueryCase {
    int driver;
    HostEnd end;
    std::string suffix;
    std::string emulation;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in QueryCase's namespace;
// without it a failing case would be shown as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << DriverName(c.driver) << " " << e2e::HostEndName(c.end) << c.suffix << " "
         << c.emulation;
}

// Builds the last part of the test's name. GoogleTest wants these unique within the suite, so a
// new case must differ in something that survives the filter below.
std::string QueryName(const testing::TestParamInfo<QueryCase>& info) {
    std::string name =
        std::string(DriverName(info.param.driver)) + e2e::HostEndName(info.param.end);
    // GoogleTest takes only letters, digits and underscores here: ",telnet,utf8" with "ANS" adds
    // "telnetutf8ANS".
    for (char c : info.param.suffix + info.param.emulation)
        if (isalnum(uint8_t(c))) name += c;
    return name;
}

class SerialQuery : public testing::TestWithParam<QueryCase> {};

// The caller asks for DEMO.ZIP, reads the report, answers the more prompt and
// leaves with an empty answer: the door ends with 0 and leaves the call up.
TEST_P(SerialQuery, ReportReachesTheCallerAndTheCallStaysUp) {
    const QueryCase& c = GetParam();
    bool ansi = c.emulation == "ANS";
    DoorCall call;
    // The node is set up before call.Start, which writes it out and launches the door.
    call.node.SetSerial(c.driver);
    call.node.tree.door.SetText(fixture::door::Emulation, fixture::door::EmulationCap, c.emulation);
    // A rate of 0 is what the report shows as "Local". The upload also stays out of the download
    // average: (1000 + 2001) / 2 = 1500.5, shown as 1501.
    call.node.tree.WriteTransfers("UPLOAD.DAT", {Transfer("Ann Uploader", 0)});
    call.node.tree.WriteTransfers(
        "DOWNLOAD.DAT", {Transfer("Bob Fetcher", 1000), Transfer("Cy Fetcher", 2001, "Malm\x94")});
    ASSERT_TRUE(call.Start(c.end, c.suffix));
    e2e::CallerLine& caller = call.Caller();

    ASSERT_TRUE(call.Await(Prompt));
    // Asked for in lower case though the log holds DEMO.ZIP, so the match must ignore case, and
    // the echo can be told from the summary, which is in capitals.
    ASSERT_TRUE(caller.Send("demo.zip\r"));
    ASSERT_TRUE(call.Await(e2e::DoorNode::MorePromptText));

    const std::string& got = caller.Received();
    EXPECT_NE(got.find("demo.zip"), std::string::npos) << "the typed name is echoed";
    EXPECT_NE(got.find("times with Average Cps "), std::string::npos);
    // The line end is the driver's own.
    const char* lineEnd = c.driver == Fossil ? "\r\n" : "\n\r";
    // The heading's end, the line end, the colour change and the rule are matched as one run of
    // bytes, so a stray byte between them fails.
    EXPECT_NE(got.find(std::string("Location/Group             Date     Time  Cnf Cps   Action") +
                       lineEnd + (ansi ? "\x1b[0;34;40m" : "") + "===================="),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find('\xFF'), std::string::npos) << "no telnet command reaches the caller";
    if (!ansi) {
        EXPECT_EQ(got.find('\x1b'), std::string::npos) << "an ASCII caller gets no ANSI";
    }
    // CP437 148 is the o with two dots.
    bool utf8 = c.suffix.find("utf8") != std::string::npos;
    EXPECT_NE(got.find(utf8 ? "Malm\xC3\xB6" : "Malm\x94"), std::string::npos) << got;

    if (e2e::HaveTerminal()) {
        e2e::Terminal& screen = caller.Screen();
        auto head = screen.Find("Name/Handle");
        auto bob = screen.Find("Bob Fetcher");
        auto summary =
            screen.Find("File [DEMO.ZIP] has been Downloaded [2] times with Average Cps [1501]");
        // All three positions are dereferenced below, so a missing one must end the test here.
        ASSERT_TRUE(head && bob && summary) << screen.Text();
        EXPECT_NE(
            screen.Find(
                "Bob Fetcher          Springfield                03-07-96 14:05   2  1000 DnLoad"),
            std::nullopt)
            << screen.Text();
        EXPECT_NE(
            screen.Find(
                "Ann Uploader         Springfield                03-07-96 14:05   2 Local UpLoad"),
            std::nullopt)
            << screen.Text();
        // Head, text, value and frame colours as an ANSI terminal draws them;
        // an ASCII caller's screen keeps the terminal's own colours.
        auto [hr, hc] = *head;
        auto [br, bc] = *bob;
        auto [sr, sc] = *summary;
        // Columns are counted from the start of each found text. The name field takes 21 columns
        // with its gap and the location 27, which puts the date at 48; date, time, conference and
        // rate fill the columns up to the direction at 73. In the summary "File [" puts the
        // bracket at 5 and the name at 6.
        struct Expect {
            int row, col, fg;
        } cells[] = {
            {hr, hc, 3},        // HeadColour
            {br, bc, 7},        // TextColour: the name
            {br, bc + 48, 15},  // ValueColour: the date
            {br, bc + 73, 7},   // TextColour: the direction
            {sr, sc, 7},        // "File "
            {sr, sc + 5, 1},    // FrameColour: "["
            {sr, sc + 6, 15},   // ValueColour: the name
        };
        for (const Expect& e : cells) {
            e2e::Cell cell = screen.At(e.row, e.col);
            // -1 is the expected value for a cell still in the terminal's default colour.
            EXPECT_EQ(cell.fg, ansi ? e.fg : -1) << "row " << e.row << " column " << e.col;
            EXPECT_EQ(cell.bg, ansi ? 0 : -1) << "row " << e.row << " column " << e.col;
        }
    }

    ASSERT_TRUE(caller.Send(" "));
    // Await counts over everything received since the call began, and the first prompt is still in
    // there, so the new one is the second.
    ASSERT_TRUE(call.Await(Prompt, 2));
    ASSERT_TRUE(caller.Send("\r"));
    ASSERT_TRUE(call.Await("Filtrace v1.0 for Veldan"));
    EXPECT_EQ(call.door.Wait(), 0) << call.door.Stderr();
    // A process's descriptors close when it exits, so a line left up can be told from a dropped
    // one only where something else still holds the door's end.
    if (call.line->HoldsDoorEnd()) {
        EXPECT_FALSE(caller.SawHangup(200)) << "the door must leave the call up";
    }
    // Read after Wait, when the door has finished with the file.
    std::string dump = call.node.Dump();
    EXPECT_NE(dump.find("Enter Filename or ENTER to quit:"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Filtrace v1.0 for Veldan"), std::string::npos) << dump;
    EXPECT_EQ(call.node.NodeStatus(), "") << "a normal end writes no node status";
}

// Not every combination is run: ANSI goes over all four host ends with both drivers, while ASCII,
// telnet, utf8 and auto are each tried on a few chosen pairs.
INSTANTIATE_TEST_SUITE_P(Door, SerialQuery,
                         testing::Values(QueryCase{Fossil, HostEnd::SocketPair, "", "ANS"},
                                         QueryCase{Fossil, HostEnd::Tcp, "", "ANS"},
                                         QueryCase{Fossil, HostEnd::Stdio, "", "ANS"},
                                         QueryCase{Fossil, HostEnd::Pty, "", "ANS"},
                                         QueryCase{Uart, HostEnd::SocketPair, "", "ANS"},
                                         QueryCase{Uart, HostEnd::Tcp, "", "ANS"},
                                         QueryCase{Uart, HostEnd::Stdio, "", "ANS"},
                                         QueryCase{Uart, HostEnd::Pty, "", "ANS"},
                                         QueryCase{Fossil, HostEnd::SocketPair, "", "ASC"},
                                         QueryCase{Uart, HostEnd::Tcp, "", "ASC"},
                                         QueryCase{Uart, HostEnd::SocketPair, ",telnet", "ANS"},
                                         QueryCase{Fossil, HostEnd::Tcp, ",telnet,utf8", "ANS"},
                                         QueryCase{Uart, HostEnd::Stdio, ",utf8", "ASC"},
                                         // A caller that never answers the probe: CP437.
                                         QueryCase{Fossil, HostEnd::Tcp, ",telnet,auto", "ANS"},
                                         QueryCase{Uart, HostEnd::Stdio, ",auto", "ANS"}),
                         QueryName);

// A real telnet client in a terminal: the door's option offers put it in
// character mode, and the report shows in its colours.
TEST(SerialTelnet, TelnetClientInATerminalShowsTheReportInColour) {
    if (!e2e::ProgramOnPath("telnet") || !e2e::ProgramOnPath("tmux") || !e2e::HaveTerminal())
        GTEST_SKIP() << "needs telnet, tmux and libvterm";
    // DoorCall is not used here, since its Start would connect a caller of its own and the telnet
    // client has to be the one on the line.
    e2e::DoorNode node;
    node.SetSerial(Uart);
    node.tree.WriteTransfers("DOWNLOAD.DAT", {Transfer("Bob Fetcher", 1000)});
    node.Write();
    e2e::DoorOptions options = node.Options();
    e2e::SerialLine line(HostEnd::Tcp, ",telnet");
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    // The client makes its connection as soon as it starts, so the port must be listening by then.
    ASSERT_TRUE(e2e::WaitListening(line.TcpPort())) << door.Stderr();
    e2e::Tmux client;
    client.WatchDoor(door);
    ASSERT_TRUE(client.Start("telnet 127.0.0.1 " + std::to_string(line.TcpPort())));
    // The text is Prompt without its final space, as a captured pane may lose blanks at the end of
    // a row.
    ASSERT_TRUE(client.WaitFor("to quit:")) << client.Capture() << door.Stderr();
    ASSERT_TRUE(client.SendLiteral("demo.zip"));
    ASSERT_TRUE(client.SendKeys({"Enter"}));
    ASSERT_TRUE(client.WaitFor(e2e::DoorNode::MorePromptText)) << client.Capture();

    e2e::Terminal screen;
    // The pane's contents are drawn into the emulator because the colours can be asked only cell
    // by cell.
    client.Draw(screen);
    auto head = screen.Find("Name/Handle");
    auto bob = screen.Find("Bob Fetcher");
    ASSERT_TRUE(head && bob) << screen.Text();
    // A client still in line mode would echo the name itself and show it twice. The summary's
    // DEMO.ZIP does not count, being in capitals.
    EXPECT_EQ(e2e::CountOf(screen.Text(), "demo.zip"), 1u) << "the name is echoed once";
    EXPECT_EQ(screen.At(head->first, head->second).fg, 3);
    EXPECT_EQ(screen.At(bob->first, bob->second).fg, 7);
    EXPECT_EQ(screen.At(bob->first, bob->second + 48).fg, 15);

    ASSERT_TRUE(client.SendLiteral(" "));
    // The report is cleared away before the next prompt.
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    std::string pane;
    // Waits until the old report is gone and a prompt is there, since a capture may fall between
    // the two. At the deadline the loop just ends, and the check below reports the pane.
    do {
        pane = client.Capture();
    } while ((pane.find("Name/Handle") != std::string::npos ||
              pane.find("to quit:") == std::string::npos) &&
             e2e::NowUs() < deadline);
    ASSERT_EQ(pane.find("Name/Handle"), std::string::npos) << pane;
    ASSERT_TRUE(client.SendKeys({"Enter"}));
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    EXPECT_TRUE(client.WaitFor("Filtrace v1.0 for Veldan")) << client.Capture();
}

// An `,auto` line with a real telnet client in a UTF-8 terminal: the line
// finds UTF-8 out, so CP437 text reaches the caller as its characters, and
// the probe's answer never reaches the door as keys (the name is echoed as
// typed, nothing before it).
TEST(SerialTelnet, AutoLineFindsATelnetClientsUtf8Terminal) {
    if (!e2e::ProgramOnPath("telnet") || !e2e::ProgramOnPath("tmux"))
        GTEST_SKIP() << "needs telnet and tmux";
    e2e::DoorNode node;
    node.SetSerial(Fossil);
    node.tree.WriteTransfers("DOWNLOAD.DAT", {Transfer("Cy Fetcher", 2001, "Malm\x94")});
    node.Write();
    e2e::DoorOptions options = node.Options();
    e2e::SerialLine line(HostEnd::Tcp, ",telnet,auto");
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(e2e::WaitListening(line.TcpPort())) << door.Stderr();
    e2e::Tmux client;
    // The UTF-8 locale is what makes the pane a UTF-8 terminal, which the line's probe is meant to
    // discover.
    ASSERT_TRUE(client.Start("telnet 127.0.0.1 " + std::to_string(line.TcpPort()),
                             {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}));
    ASSERT_TRUE(client.WaitFor("to quit:")) << client.Capture() << door.Stderr();
    ASSERT_TRUE(client.SendLiteral("demo.zip"));
    ASSERT_TRUE(client.SendKeys({"Enter"}));
    ASSERT_TRUE(client.WaitFor(e2e::DoorNode::MorePromptText)) << client.Capture();
    std::string pane = client.Capture();
    // Byte 0x94 from the log must arrive as the two UTF-8 bytes of the same letter.
    EXPECT_NE(pane.find("Malm\xC3\xB6"), std::string::npos) << pane;
    // The name has to follow the prompt directly and end its row; answer bytes taken as keys would
    // stand between them.
    EXPECT_NE(pane.find("to quit: demo.zip\n"), std::string::npos) << pane;
    ASSERT_TRUE(client.SendLiteral(" "));
    ASSERT_TRUE(client.WaitFor("to quit:")) << client.Capture();
    ASSERT_TRUE(client.SendKeys({"Enter"}));
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
}

// What `asciinema cat` prints for a recording: it wants a terminal, so it
// runs on a raw pty of its own. Empty when it could not run.
std::string AsciinemaCat(const std::string& file) {
    int master = -1;
    // The same 25 rows and 80 columns as the emulator that is later fed the output.
    winsize ws{25, 80, 0, 0};
    pid_t child = forkpty(&master, nullptr, nullptr, &ws);
    if (child < 0) return {};
    if (child == 0) {
        termios t{};
        if (tcgetattr(0, &t) == 0) {
            // Raw mode is set before the program starts, so the terminal layer does not turn line
            // feeds into CR LF and the bytes come through as written.
            cfmakeraw(&t);
            tcsetattr(0, TCSANOW, &t);
        }
        execlp("asciinema", "asciinema", "cat", file.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit leaves out the exit handlers and buffered output
        // copied from the parent by fork, and 127 makes the parent return an empty text.
        _exit(127);
    }
    std::string out;
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // The short wait lets the deadline be looked at while the child is silent.
        if (poll(&p, 1, 100) > 0) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            // On Linux, reading the master after the other side has closed fails with EIO instead
            // of returning 0, so both results count as the end.
            if (n <= 0) break;  // the child has ended and closed its side
            out.append(buffer, size_t(n));
        } else if (e2e::NowUs() > deadline) {
            // Without the kill, waitpid below could block on a child that hangs.
            kill(child, SIGKILL);
            break;
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    // A killed child has not exited normally, so output cut off at the deadline is dropped and
    // never taken for a whole replay.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

// A recorded call (DOS_RECORD): one file for the call, the caller's alone
// to read, and its replay ends on the caller's last screen.
TEST(SerialRecord, ReplayEndsOnTheCallersLastScreen) {
    if (!e2e::ProgramOnPath("asciinema") || !e2e::HaveTerminal())
        GTEST_SKIP() << "needs asciinema and libvterm";
    e2e::DoorNode node;
    node.SetSerial(Fossil);
    node.tree.WriteTransfers(
        "DOWNLOAD.DAT", {Transfer("Bob Fetcher", 1000), Transfer("Cy Fetcher", 2001, "Malm\x94")});
    node.Write();
    e2e::DoorOptions options = node.Options();
    // The braces are left for the door to fill in; on node 1 the directory becomes calls1, which
    // is listed below.
    std::string dir = node.tree.Root() + "/calls{node}";
    options.env.push_back({"DOS_RECORD", dir});
    e2e::SerialLine line(HostEnd::SocketPair, ",utf8");
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(line.Connect()) << line.Error() << door.Stderr();
    e2e::CallerLine& caller = line.Caller();
    caller.WatchDoor(door);
    ASSERT_TRUE(caller.ReadUntil(Prompt)) << caller.Received();
    ASSERT_TRUE(caller.Send("demo.zip\r"));
    ASSERT_TRUE(caller.ReadUntil(e2e::DoorNode::MorePromptText)) << caller.Received();
    // Hanging up at the more prompt leaves the report on the caller's screen, which gives the
    // replay something to be compared with.
    caller.Hangup();
    // The recording is read only after the door has ended and can add nothing more to it.
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(node.tree.Root() + "/calls1"))
        files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string replay = AsciinemaCat(files[0]);
    ASSERT_FALSE(replay.empty()) << "asciinema cat " << files[0];
    e2e::Terminal screen(25, 80, true);
    screen.Feed(replay);
    // Text and cursor are both compared, as a replay that lost a final cursor move could still
    // show the same text.
    EXPECT_EQ(screen.Text(), caller.Screen().Text());
    EXPECT_EQ(screen.Cursor(), caller.Screen().Cursor());
    EXPECT_NE(screen.Find("Malm\xC3\xB6"), std::nullopt) << screen.Text();
    // JSON allows no raw control characters in a string, so the return key is looked for in its
    // escaped form.
    EXPECT_NE(e2e::ReadHostFile(files[0]).find("\"i\", \"demo.zip\\u000d\""), std::string::npos)
        << "the caller's keys";
}

// The sysop's screen in a terminal mirrors what the caller is shown, in the
// same colours, below the status line.
TEST(SerialSysop, SysopTerminalMirrorsTheReport) {
    if (!e2e::ProgramOnPath("tmux") || !e2e::HaveTerminal())
        GTEST_SKIP() << "needs tmux and libvterm";
    e2e::DoorNode node;
    node.SetSerial(Uart);
    node.tree.WriteTransfers("DOWNLOAD.DAT", {Transfer("Bob Fetcher", 1000)});
    node.Write();
    e2e::DoorOptions options = node.Options();
    e2e::SerialLine line(HostEnd::Tcp);
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    // The door runs under the pane's shell, not as a Process of this test, so its exit code has to
    // come back through a file.
    std::string rcFile = node.tree.Root() + "/exit.code";
    std::vector<std::pair<std::string, std::string>> env;
    // The node's own console setting is taken out and replaced by "tty", which puts the sysop's
    // screen on the pane.
    for (const auto& [k, v] : options.env)
        if (k != "DOS_CONSOLE") env.push_back({k, v});
    env.push_back({"DOS_CONSOLE", "tty"});
    e2e::Tmux sysop;
    sysop.WatchPaneDoor();
    // echo follows the door directly, so $? is still the door's exit code.
    ASSERT_TRUE(sysop.Start(
        "cd '" + node.doorDir + "' && '" FILTRACE_BINARY "' 1; echo $? > '" + rcFile + "'", env));
    ASSERT_TRUE(line.Connect()) << line.Error();
    e2e::CallerLine& caller = line.Caller();
    caller.WatchDoor(sysop.PaneDoor());
    ASSERT_TRUE(caller.ReadUntil(Prompt)) << caller.Received();
    ASSERT_TRUE(caller.Send("demo.zip\r"));
    ASSERT_TRUE(caller.ReadUntil(e2e::DoorNode::MorePromptText)) << caller.Received();
    // The caller's copy arriving does not prove that the pane is drawn yet, so the sysop's side is
    // waited for separately.
    ASSERT_TRUE(sysop.WaitFor(e2e::DoorNode::MorePromptText)) << sysop.Capture();

    e2e::Terminal screen;
    sysop.Draw(screen);
    auto head = screen.Find("Name/Handle");
    auto bob = screen.Find("Bob Fetcher");
    ASSERT_TRUE(head && bob) << screen.Text();
    // Rows count from 0, and the status line takes the first.
    EXPECT_GE(head->first, 1) << "below the status line";
    EXPECT_EQ(screen.At(head->first, head->second).fg, 3);
    EXPECT_EQ(screen.At(bob->first, bob->second + 48).fg, 15);
    EXPECT_NE(screen.Find("03-07-96 14:05   2  1000 DnLoad"), std::nullopt) << screen.Text();

    // Marks how much has arrived so far; the search for the next prompt starts there and cannot
    // match the first one again.
    size_t seen = caller.Received().size();
    ASSERT_TRUE(caller.Send(" "));
    ASSERT_TRUE(caller.ReadUntil(Prompt, e2e::WaitLimitMs, seen)) << caller.Received();
    ASSERT_TRUE(caller.Send("\r"));
    ASSERT_TRUE(caller.ReadUntil("Filtrace v1.0 for Veldan")) << caller.Received();
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    // The shell creates the file before echo writes to it, so the loop waits for content, not for
    // the file to exist.
    while (e2e::ReadHostFile(rcFile).empty() && e2e::NowUs() < deadline)
        e2e::SleepMs(20);
    EXPECT_EQ(e2e::ReadHostFile(rcFile), "0\n");
}

}  // namespace
