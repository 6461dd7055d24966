// The demo board that `./dev demo` runs: the generator's tree is a working
// BBS, and a sysop's query on it shows the report and ends with exit code 0.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/startup_runner.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so callers that need a certain length
// check the size before they index into the bytes.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A transfer record read at its documented offsets.
struct Transfer {
    // ReadLog fills these members by position, so their order here and the order of its
    // initialiser have to change together.
    std::string path, date, time, user, location;
    int32_t conference;
    int16_t cps;
};

// The byte at offset holds the length and the text starts one byte later. With offset 61 and
// capacity 8 the text lies in bytes 62 to 69, and the next field can start at 70. A length byte
// above the capacity is cut to it, so a bad record can't pull in the following field; the cast
// keeps lengths above 127 from turning negative.
std::string TextAt(const std::string& r, size_t offset, size_t capacity) {
    size_t n = std::min<size_t>(static_cast<uint8_t>(r[offset]), capacity);
    return r.substr(offset + 1, n);
}

// Builds the value from the lowest byte up, whatever the host's byte order: the bytes 00 96 00 00
// give 0x9600, which is 38400. Each byte goes through uint8_t first, because a negative char would
// set all the higher bits.
int32_t Le32At(const std::string& r, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(r[offset + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

// Splits the log into records of 151 bytes and keeps their order, which the report tests rely on.
// Bytes 145 to 148 of a record are not read.
std::vector<Transfer> ReadLog(const fs::path& path) {
    std::string data = ReadAll(path);
    // This has to be an EXPECT, since gtest's ASSERT macros work only in functions that return
    // void. After a failure the whole records are still returned.
    EXPECT_EQ(data.size() % 151, 0u) << path;
    std::vector<Transfer> log;
    // The bound leaves out a partial record at the end, so substr yields a full 151 bytes and the
    // fixed offsets stay in range.
    for (size_t at = 0; at + 151 <= data.size(); at += 151) {
        std::string r = data.substr(at, 151);
        log.push_back({TextAt(r, 0, 60), TextAt(r, 61, 8), TextAt(r, 70, 8), TextAt(r, 79, 30),
                       TextAt(r, 110, 30), Le32At(r, 141),
                       static_cast<int16_t>(uint8_t(r[149]) | uint8_t(r[150]) << 8)});
    }
    return log;
}

// Takes what follows the last backslash, at most 12 characters, the length of an 8.3 name:
// "C:\UP\README.TXT" gives "README.TXT". The search starts one character before the end, so a
// closing backslash doesn't count as the separator. A path without a separator is used from its
// start.
std::string FileName(const std::string& path) {
    size_t slash = path.size() >= 2 ? path.rfind('\\', path.size() - 2) : std::string::npos;
    return path.substr(slash == std::string::npos ? 0 : slash + 1, 12);
}

// Pads with blanks or cuts on the right, so the result has exactly the given width.
std::string Fit(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// Aligns to the right and, when the text is too long, keeps its end: at width 3, "7" becomes two
// blanks and "7", while "1234" becomes "234".
std::string Right(const std::string& text, size_t width) {
    if (text.size() >= width) return text.substr(text.size() - width);
    return std::string(width - text.size(), ' ') + text;
}

// The report line of a transfer, as the door lays it out.
std::string ReportLine(const Transfer& t, const std::string& direction) {
    // The widths fix the columns: 20 + 1 + 26 + 1 puts the date at column 48, counted from 0, and
    // the direction starts at column 73. Only the first five characters of the time are shown.
    // "Local " is six characters wide like a speed with its blank, so a transfer with speed 0
    // keeps the direction in its column.
    return Fit(t.user, 20) + " " + Fit(t.location, 26) + " " + Right(t.date, 8) + " " +
           Fit(t.time, 5) + " " + Right(std::to_string(t.conference), 3) + " " +
           (t.cps == 0 ? std::string("Local ") : Right(std::to_string(t.cps), 5) + " ") + direction;
}

// Each test gets a freshly generated board in its own directory, so a test may alter the door
// record or the logs without affecting another one.
class DemoBoard : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "demo-board.XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so root can be taken from pattern
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        Generate(root);
        veldan = root / "VELDAN";
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so cleaning up
        // can't fail a test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    static void Generate(const fs::path& dir, const std::string& options = "") {
        // The directory is quoted to stay one argument, whereas the options are left bare so that
        // the shell splits "--nodes 3" into two words.
        std::string command = std::string("'") + FILTRACE_DEMO_GEN + "' '" + dir.string() + "' " +
                              options + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Runs the door for node 1 from its own directory, with drive C: placed at root, so that
    // C:\VELDAN is the generated tree. All keys are given in advance; the caller must supply
    // enough of them to reach the door's end.
    DoorRun Query(const std::string& keys) {
        DoorStart start;
        start.args = {"1"};
        start.env = {{"VELDAN", "C:\\VELDAN"}, {"DOS_DRIVE_C", root.string()}};
        start.cwd = (veldan / "DOORS" / "FILTRACE").string();
        start.keys = keys;
        return RunDoorProgram(start);
    }

    // The demo's caller with the capture switched on, so that the whole
    // dialogue lands in DATA/VELCAP.1.
    void CaptureTheCall() {
        fs::path door = veldan / "NODE1" / "VELDOOR.1";
        std::string record = ReadAll(door);
        // The size is checked before the byte is set, so a missing or short record ends the helper
        // with the file untouched.
        ASSERT_EQ(record.size(), 1453u);
        record[757] = 1;
        // Opening for output empties the file, which is why the whole record is written back. The
        // temporary stream closes at the end of the statement, so the change is on disk before a
        // door starts.
        std::ofstream(door, std::ios::binary) << record;
    }

    fs::path root, veldan;
};

TEST_F(DemoBoard, IsABelievableBoard) {
    EXPECT_EQ(fs::file_size(veldan / "CONFIG.1"), 10000u);
    EXPECT_EQ(fs::file_size(veldan / "NODE1" / "VELDOOR.1"), 1453u);
    EXPECT_EQ(fs::file_size(veldan / "SYSTEM" / "STRS1.1"), 200u * 256u);
    EXPECT_TRUE(fs::exists(veldan / "DOORS" / "FILTRACE" / "QMX-TRAN.INI"));

    std::string config = ReadAll(veldan / "CONFIG.1");
    EXPECT_EQ(Le32At(config, 858), 0);  // a local node
    EXPECT_EQ(config[5317], 1);         // 25 rows
    EXPECT_EQ(TextAt(config, 723, 121), "C:\\VELDAN\\DATA");
    EXPECT_EQ(TextAt(config, 174, 426), "C:\\VELDAN\\NODE1");
    EXPECT_EQ(TextAt(config, 113, 60), "C:\\VELDAN\\SYSTEM");

    std::string strings = ReadAll(veldan / "SYSTEM" / "STRS1.1");
    // Texts are numbered from 1 in slots of 256 bytes, a length byte and up to 255 characters:
    // text 71 starts at 70 * 256 = 17920.
    auto text = [&](int n) { return TextAt(strings, size_t(n - 1) * 256, 255); };
    EXPECT_EQ(text(71),
              "@X0F(@X0EMore@X0F) @X07@NAME@, @X0E@TIMELEFT@@X07 min in @X0B@CONFNAME@@X0F. Press "
              "any key...");
    EXPECT_EQ(text(72), "@X0FMore [Y,n,ns]?");
    for (int n : {10, 11, 73, 74, 200})
        EXPECT_FALSE(text(n).empty()) << "text " << n;

    std::vector<Transfer> uploads = ReadLog(veldan / "DATA" / "UPLOAD.DAT");
    std::vector<Transfer> downloads = ReadLog(veldan / "DATA" / "DOWNLOAD.DAT");
    EXPECT_GE(uploads.size() + downloads.size(), 300u);
    std::set<std::string> callers;
    std::set<int32_t> conferences;
    for (const auto* log : {&uploads, &downloads}) {
        for (const Transfer& t : *log) {
            callers.insert(t.user);
            conferences.insert(t.conference);
        }
    }
    EXPECT_GE(callers.size(), 24u);
    EXPECT_GE(conferences.size(), 4u);

    // The same board every time.
    fs::path again = root / "again";
    // The second tree lies under root, so TearDown removes it as well. The comparison is byte for
    // byte, so log contents that varied from run to run would fail it.
    Generate(again);
    EXPECT_EQ(ReadAll(again / "VELDAN" / "DATA" / "DOWNLOAD.DAT"),
              ReadAll(veldan / "DATA" / "DOWNLOAD.DAT"));
}

TEST_F(DemoBoard, QueryShowsTheTransfersAndEndsWithZero) {
    CaptureTheCall();
    // Enough Enters for every pause; the one left over is the empty answer.
    DoorRun run = Query("readme.txt\r" + std::string(20, '\r'));
    EXPECT_FALSE(run.timedOut) << run.Report();
    EXPECT_EQ(run.exitCode, 0) << run.stdErr;

    // The sysop's screen at the end: the last prompt and the closing banner.
    bool banner = false;
    // Every row is searched because the banner's row depends on how much the screen has scrolled.
    for (const std::string& row : run.screen)
        banner = banner || row.starts_with("Filtrace v1.0 for Veldan");
    EXPECT_TRUE(banner);
    EXPECT_NE(FindRow(run.screen, "Enter Filename or ENTER to quit:"), -1);

    // The whole report in the capture, in log order.
    std::string captured = ReadAll(veldan / "DATA" / "VELCAP.1");
    // Uploads go in before downloads, as the report lists them. Only downloads count towards the
    // number and the average checked at the end.
    std::vector<std::string> expected;
    int downloads = 0;
    int64_t cpsTotal = 0;
    for (const Transfer& t : ReadLog(veldan / "DATA" / "UPLOAD.DAT")) {
        if (FileName(t.path) == "README.TXT") expected.push_back(ReportLine(t, "UpLoad"));
    }
    for (const Transfer& t : ReadLog(veldan / "DATA" / "DOWNLOAD.DAT")) {
        if (FileName(t.path) != "README.TXT") continue;
        expected.push_back(ReportLine(t, "DnLoad"));
        ++downloads;
        cpsTotal += t.cps;
    }
    // Stops here when there are too few downloads, which also keeps the division for the average
    // away from zero.
    ASSERT_GE(downloads, 20);
    // Each search starts behind the previous match, so the lines must appear in log order and two
    // equal transfers need two lines in the capture.
    size_t at = 0;
    for (const std::string& line : expected) {
        size_t found = captured.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
        at = found + line.size();
    }
    // Transfers with speed 0 count too: 0 and 2400 average to 1200. lround takes halves away from
    // zero, so a total of 50 over 20 downloads gives 3.
    long average = std::lround(double(cpsTotal) / downloads);
    EXPECT_NE(captured.find("File [README.TXT] has been Downloaded [" + std::to_string(downloads) +
                            "] times with Average Cps [" + std::to_string(average) + "]"),
              std::string::npos);
}

TEST_F(DemoBoard, BrokenLogEndsWithTheReportOnTheScreen) {
    // A half-written last record in DOWNLOAD.DAT: the report up to it stays
    // on the sysop's screen under the run-time error line, exit code 100.
    fs::path log = veldan / "DATA" / "DOWNLOAD.DAT";
    // The log is read before the damage is done, because ReadLog expects whole records.
    std::vector<Transfer> downloads = ReadLog(log);
    std::string data = ReadAll(log);
    // Appends the first 100 of the last record's 151 bytes, so all earlier records stay intact.
    std::ofstream(log, std::ios::binary | std::ios::app) << data.substr(data.size() - 151, 100);

    DoorRun run = Query("readme.txt\r" + std::string(20, '\r'));
    EXPECT_FALSE(run.timedOut) << run.Report();
    EXPECT_EQ(run.exitCode, 100);
    EXPECT_FALSE(run.stdErr.empty());

    // Ends up at the last matching download, the final line the door can print before it meets the
    // partial record. It points into downloads, which must stay unchanged while it is used.
    const Transfer* last = nullptr;
    for (const Transfer& t : downloads) {
        if (FileName(t.path) == "README.TXT") last = &t;
    }
    ASSERT_NE(last, nullptr);
    int row = FindRow(run.screen, ReportLine(*last, "DnLoad"));
    ASSERT_NE(row, -1) << "the last report line is not on the screen";
    bool errorLine = false;
    // Starts below the report line, so a "100" within the report itself can't pass for the error
    // number.
    for (size_t i = size_t(row) + 1; i < run.screen.size(); ++i) {
        errorLine = errorLine || run.screen[i].find("100") != std::string::npos;
    }
    EXPECT_TRUE(errorLine) << "no error report below the report";
}

// The remote nodes of --nodes: each node's files under its own number, a
// line on COM1 through FOSSIL, and node 2 takes a caller on a tcp: line.
TEST_F(DemoBoard, RemoteNodesTakeACallerOnTheirLine) {
    fs::path board = root / "board";
    Generate(board, "--nodes 3");
    fs::path tree = board / "VELDAN";
    for (int node = 1; node <= 3; ++node) {
        SCOPED_TRACE(node);
        std::string n = std::to_string(node);
        std::string config = ReadAll(tree / ("CONFIG." + n));
        ASSERT_EQ(config.size(), 10000u);
        EXPECT_EQ(TextAt(config, 174, 255), "C:\\VELDAN\\NODE" + n);
        EXPECT_EQ(Le32At(config, 858), node == 1 ? 0 : 38400);  // ComSpeed
        EXPECT_EQ(config[856], 1);                              // FOSSIL
        EXPECT_EQ(config[857], 1);                              // COM1
        std::string door = ReadAll(tree / ("NODE" + n) / ("VELDOOR." + n));
        ASSERT_EQ(door.size(), 1453u);
        EXPECT_EQ(uint8_t(door[1118]), node);  // Node
        EXPECT_EQ(door[765], 0);               // not a local call
        for (fs::path file :
             {tree / "SYSTEM" / ("STRS1." + n), tree / "SYSTEM" / ("CONFCFG." + n),
              tree / ("NODE" + n) / ("EVENTS." + n), tree / "CONF" / "GAMES" / ("CONFDATA." + n)})
            EXPECT_TRUE(fs::exists(file)) << file;
    }
    // The loop shows that nodes 1 to 3 exist; this shows that the generator stopped there.
    EXPECT_FALSE(fs::exists(tree / "CONFIG.4"));

    e2e::DoorOptions options;
    options.args = {"2"};
    options.env = {
        {"VELDAN", "C:\\VELDAN"}, {"DOS_DRIVE_C", board.string()}, {"DOS_CONSOLE", "none"}};
    e2e::SerialLine line(e2e::HostEnd::Tcp, ",telnet");
    // Prepare adds the line to the options and so must come before Start, while Connect needs the
    // running door to listen. The default port 1 matches the COM1 set in the node's configuration.
    ASSERT_TRUE(line.Prepare(options));
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(line.Connect()) << door.Stderr();
    e2e::CallerLine& caller = line.Caller();
    // Set before the first read, so that the telnet commands of the opening exchange don't end up
    // among the received bytes. It goes with the ",telnet" suffix of the line.
    caller.SetTelnet(true);
    // The awaited text stops before "ENTER", which has another colour, so a colour sequence may
    // stand between the words in the raw bytes.
    ASSERT_TRUE(caller.ReadUntil("Enter Filename or ")) << door.Stderr();
    ASSERT_TRUE(caller.Send("rules.txt\r"));
    // The board's more prompt names the node's own caller.
    ASSERT_TRUE(caller.ReadUntil("Nadia Oakes")) << caller.Received();
    ASSERT_TRUE(caller.Send("\r"));
    // The first prompt is still in the received bytes. Searching from this point makes the next
    // wait succeed only on a new prompt, after the report.
    size_t at = caller.Received().size();
    ASSERT_TRUE(caller.ReadUntil("Enter Filename or ", e2e::WaitLimitMs, at));
    ASSERT_TRUE(caller.Send("\r"));
    ASSERT_TRUE(caller.ReadUntil("Filtrace v1.0 for Veldan", e2e::WaitLimitMs, at));
    // Wait gives no value on a time out or a signal, and that differs from 0, so both fail here
    // too.
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
}

}  // namespace
