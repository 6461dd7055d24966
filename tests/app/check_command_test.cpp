// The tree checked as the door reads it: a sound node passes, and each way
// of breaking it is named on one line with its file, its field and what to
// do; only what keeps the node from taking a call fails the check.
#include "app/check_command.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/kit_test.h"
#include "tools/fixture/fixture.h"

// Builds a small, complete node tree for each test, runs CheckCommand on it in-process and judges
// the exit code and the printed lines. The fixture's set-up makes a tree that passes; a test then
// changes settings or files before it calls Check, which reads the tree as it stands at that
// moment. Most faults live in one table of cases, run by a single parameterised test, so a new
// fault usually needs just a new table entry. Separate tests cover the sound tree and the command
// line.
extern char** environ;

namespace {

namespace config = fixture::config;
namespace door = fixture::door;

// One run's result. The tests expect code 0 when the node can take a call, 1 when something
// prevents it and 2 when the arguments themselves are refused.
struct ToolRun {
    int code;
    std::string out, err;
};

class CheckTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        // Only the settings a case makes.
        std::vector<std::string> names;
        // Names are gathered first and unset afterwards, because removing a variable while walking
        // environ can move the entries under the pointer. DOS_DRIVE_C stays: without it the check
        // fails, as the "drive" case shows.
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.starts_with("DOS_") && !entry.starts_with("DOS_DRIVE_C="))
                names.push_back(entry.substr(0, entry.find('=')));
        }
        for (const std::string& name : names)
            UnsetEnv(name);
        tree.config.SetText(config::NodeFileDir, config::NodeFileDirCap, "C:\\VELDAN\\NODE");
        tree.WriteConfig();
        tree.WriteDoorInfo();
        // The full count of 200 texts; the string table cases below replace this file with shorter
        // ones.
        tree.WriteStrings(std::vector<std::string>(200, "text"));
        tree.WriteConfCfg({fixture::ConferenceLine(0, "Main", "C:\\VELDAN\\CONF\\MAIN")});
        tree.WriteTextFile("C:\\VELDAN\\CONF\\MAIN\\CONFDATA.1", {"CONF_FILEPATH 1"});
        tree.WriteEvents({"; nightly", "04:00 RESET", "23:59 LOGOFF"});
        tree.WriteTextFile("C:\\VELDAN\\SYSTEM\\WORDWRAP.CFG", {"_u_ _you_"});
        tree.WriteTransfers("UPLOAD.DAT",
                            {{"C:\\F\\ONE.ZIP", "01-01-96", "10:00:00", "A", "B", 1, 5}});
    }

    // GoogleTest allows one capture per stream at a time, so both are ended here before the result
    // goes back. That also lets failed expectations print normally.
    ToolRun Check(const std::vector<std::string>& args = {"1"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int code = CheckCommand(args);
        std::string out = testing::internal::GetCapturedStdout();
        return {code, out, testing::internal::GetCapturedStderr()};
    }

  public:
    // For the cases, which break the tree from outside.
    using KitTest::SetEnv;
    using KitTest::tree;
    using KitTest::UnsetEnv;

    // Turns the node into one with a caller on a COM port. It leaves DOS_COMn alone, so a case
    // that calls only this has a port without a line, which is itself a fault.
    void Remote(int driver, int port) {
        tree.config.SetByte(config::ComDriver, uint8_t(driver))
            .SetByte(config::ComPort, uint8_t(port));
        tree.config.SetLe32(config::ComSpeed, 38400);
        tree.WriteConfig();
    }
};

TEST_F(CheckTest, ASoundNodePasses) {
    ToolRun run = Check();
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out, "node 1 can take a call\n");
    Remote(1, 2);
    SetEnv("DOS_COM2", "tcp:127.0.0.1:2323,telnet");
    run = Check();
    EXPECT_EQ(run.code, 0) << run.out;
    // Every node of the tree when none is named, each line with its node.
    tree.WriteConfig("2");
    // An explicit empty list replaces the default of node 1. Node 2 now has a CONFIG but no
    // VELDOOR.2, so the run returns 1 even though node 1 is still reported as able to take a call.
    run = Check({});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("node 1 can take a call"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("node 2: C:\\VELDAN\\NODE\\VELDOOR.2: missing"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("node 2 can take a call"), std::string::npos) << run.out;
}

// Splits at newlines and drops whatever follows the last one: "a\nb" gives just "a". A message
// printed without its newline is therefore not found.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// One way to spoil the sound tree. A code of 0 marks a fault that earns a note but still lets the
// node take a call.
struct Breakage {
    const char* name;
    std::function<void(CheckTest&)> breakIt;
    int code;
    std::vector<std::string> said;  // all on one line of the output
};

// GoogleTest finds this by argument lookup, so it must stay in Breakage's namespace; otherwise a
// failure would show the parameter as raw bytes.
void PrintTo(const Breakage& b, std::ostream* out) {
    *out << b.name;
}

const std::vector<Breakage>& Breakages() {
    static const std::vector<Breakage> cases = {
        {"short CONFIG",
         [](CheckTest& t) {
             fixture::WriteHostFile(t.tree.HostPath("C:\\VELDAN\\CONFIG.1"), std::string(9999, 0));
         },
         1,
         {"CONFIG.1", "9999 bytes", "error 100"}},
        {"missing CONFIG",
         [](CheckTest& t) { t.tree.Remove("C:\\VELDAN\\CONFIG.1"); },
         1,
         {"C:\\VELDAN\\CONFIG.1: missing", "filtrace node add 1 --from"}},
        {"no DOS_COM",
         [](CheckTest& t) { t.Remote(1, 1); },
         1,
         {"DOS_COM1: not set", "DOS_COM1=tcp:"}},
        {"driver",
         [](CheckTest& t) { t.Remote(7, 1); },
         1,
         {"CONFIG.1", "ComDriver: 7 is no driver", "ComDriver=1"}},
        // A broken CONFIG and a missing line: both are named.
        {"driver and line", [](CheckTest& t) { t.Remote(7, 1); }, 1, {"DOS_COM1: not set"}},
        {"port", [](CheckTest& t) { t.Remote(2, 9); }, 1, {"ComPort: 9", "COM1 to COM8"}},
        {"FOSSIL left out",
         [](CheckTest& t) {
             t.Remote(1, 1);
             // The line is present, so that the switched-off FOSSIL is the fault to report and not
             // a missing DOS_COM1.
             t.SetEnv("DOS_COM1", "stdio");
             t.SetEnv("DOS_FOSSIL", "0");
         },
         1,
         {"DOS_FOSSIL=0", "unset it"}},
        {"no device",
         [](CheckTest& t) {
             t.Remote(2, 1);
             t.SetEnv("DOS_COM1", t.tree.Root() + "/ttyS9");
         },
         1,
         {"DOS_COM1=", "no such device"}},
        {"data folder",
         [](CheckTest& t) {
             t.tree.config.SetText(config::DataDir, config::DataDirCap, "C:\\NOWHERE\\DATA");
             t.tree.WriteConfig();
         },
         1,
         {"DataDir", "C:\\NOWHERE\\DATA", "/NOWHERE", "is not there"}},
        {"drive", [](CheckTest& t) { t.UnsetEnv("DOS_DRIVE_C"); }, 1, {"set DOS_DRIVE_C"}},
        {"short VELDOOR",
         [](CheckTest& t) { t.tree.WriteFile("C:\\VELDAN\\NODE\\VELDOOR.1", std::string(100, 0)); },
         1,
         {"VELDOOR.1", "100 bytes", "error 100"}},
        {"short string table",
         [](CheckTest& t) {
             // 1000 bytes hold three whole texts of 256, far below the 150 needed, so this fails
             // the check.
             t.tree.WriteFile("C:\\VELDAN\\SYSTEM\\STRS1.1", std::string(1000, 0));
         },
         1,
         {"STRS1.1", "fewer than 150 texts"}},
        {"string table of the wrong size",
         [](CheckTest& t) {
             // 160 whole texts and 7 bytes over, 40967 bytes in total: enough to pass the minimum
             // of 150, but not the expected size, so it is a note only.
             t.tree.WriteFile("C:\\VELDAN\\SYSTEM\\STRS1.1", std::string(160 * 256 + 7, 0));
         },
         0,
         {"note: ", "STRS1.1", "not 200 texts of 256"}},
        {"events",
         [](CheckTest& t) {
             t.tree.WriteEvents({"04:00 RESET", "25:00 RESET"});
         },
         1,
         {"EVENTS.1", "line 2", "\"25:00 RESET\" does not parse"}},
        {"cut log",
         [](CheckTest& t) {
             std::string log = t.tree.ReadFile("C:\\VELDAN\\DATA\\UPLOAD.DAT");
             // Repeating the log's first 10 bytes after its end leaves an incomplete record behind
             // a complete one.
             t.tree.WriteFile("C:\\VELDAN\\DATA\\UPLOAD.DAT", log + log.substr(0, 10));
         },
         1,
         {"UPLOAD.DAT", "cut short", "error 100"}},
        {"unreadable log",
         [](CheckTest& t) {
             t.tree.Remove("C:\\VELDAN\\DATA\\DOWNLOAD.DAT");
             // A directory in the file's place cannot be read as a file whatever rights the tests
             // run with. Any file there must go first, since create_directory does not replace
             // one.
             std::filesystem::create_directory(t.tree.HostPath("C:\\VELDAN\\DATA\\DOWNLOAD.DAT"));
         },
         1,
         {"DOWNLOAD.DAT", "unreadable", "error 5"}},
        {"word wrap",
         [](CheckTest& t) {
             t.tree.WriteTextFile("C:\\VELDAN\\SYSTEM\\WORDWRAP.CFG", {"_u_ _you_", "lonely"});
         },
         0,
         {"note: ", "WORDWRAP.CFG", "line 2", "a pattern and its replacement"}},
        {"conferences",
         [](CheckTest& t) { t.tree.WriteConfCfg({"CONFERENCE x"}); },
         0,
         {"note: ", "CONFCFG.1", "line 1", "columns 14 to 16"}},
        {"bad setting",
         [](CheckTest& t) { t.SetEnv("DOS_CONSOLE", "bogus"); },
         1,
         {"DOS_CONSOLE=bogus: expected tty"}},
        {"unknown setting",
         [](CheckTest& t) { t.SetEnv("DOS_COMM1", "stdio"); },
         0,
         {"note: DOS_COMM1 is no setting"}},
    };
    return cases;
}

class CheckBreakage : public CheckTest, public testing::WithParamInterface<Breakage> {};

// The expected parts must share one line; finding them scattered over several messages does not
// count. The closing "can take a call" line must appear exactly when the code is 0, so a note may
// not suppress it and a failure may not print it.
TEST_P(CheckBreakage, IsNamedOnOneLine) {
    const Breakage& k = GetParam();
    k.breakIt(*this);
    ToolRun run = Check();
    EXPECT_EQ(run.code, k.code) << run.out;
    bool found = false;
    for (const std::string& line : Lines(run.out)) {
        bool all = true;
        for (const std::string& part : k.said)
            all = all && line.find(part) != std::string::npos;
        found = found || all;
    }
    EXPECT_TRUE(found) << run.out;
    EXPECT_EQ(run.out.find("can take a call") != std::string::npos, k.code == 0) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Tree, CheckBreakage, testing::ValuesIn(Breakages()),
                         [](const testing::TestParamInfo<Breakage>& info) {
                             // GoogleTest rejects spaces in parameter names, so only letters and
                             // digits are kept: "no DOS_COM" becomes "noDOSCOM". Case names must
                             // still differ after this.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST_F(CheckTest, CommandLine) {
    // Numbers outside the accepted range, text that is not a number and a second argument are
    // refused with 2, before the state of the tree matters.
    for (const char* bad : {"0", "226", "x1"})
        EXPECT_EQ(Check({bad}).code, 2) << bad;
    EXPECT_EQ(Check({"1", "2"}).code, 2);
    // The command line is valid here, so the missing setting counts as a failed check, 1, and not
    // as misuse.
    UnsetEnv("VELDAN");
    ToolRun run = Check({"1"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("VELDAN: not set"), std::string::npos) << run.out;
}

}  // namespace
