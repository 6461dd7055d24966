// The tree as the door reads it, without starting the machine: each file by
// the same name and in the same folder the door would use for the node, its
// size against its record, its lines against the reader that takes them.
#include "app/check_command.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/node_command.h"
#include "app/records_command.h"
#include "kit/drivers/uart_driver.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"

namespace {

// Gathers one node's findings in the order the checks run. A check adds to it and mostly carries
// on, so one run can show several problems. configHost stays empty until CheckNode has located
// CONFIG, and the messages that quote a repair command need it filled.
struct Checker {
    int node;
    std::vector<CheckProblem> problems;
    std::string configHost;  // for the commands that mend it

    // With blocks false the problem is a note: CheckCommand prints it with "note: " and still
    // counts the node as ready.
    void Add(const std::string& file, const std::string& field, const std::string& what,
             bool blocks = true) {
        problems.push_back({file, field, what, blocks});
    }
};

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file's host path when it is there; missing is false with no problem,
// a folder that does not map is a problem of its own.
enum class Found { Yes, Missing, NoFolder };
// A NoFolder result has already been added as a blocking problem, so callers need not report it
// again. Missing adds nothing, because each caller decides what an absent file means.
Found Locate(Checker& c, const std::string& dosPath, std::string& host) {
    std::string problem;
    if (!HostPathOf(dosPath, host, problem)) {
        c.Add(dosPath, "", problem + ": make the folder or mend the path");
        return Found::NoFolder;
    }
    struct stat st {};
    // Yes means only that something exists at the path, of whatever type, so callers still test
    // for a plain file. Any failure of stat counts as Missing.
    return stat(host.c_str(), &st) == 0 ? Found::Yes : Found::Missing;
}

// On failure, error holds a phrase without a subject; callers put the path before it and the
// consequence after it. An empty file is a success with empty data.
bool ReadFile(const std::string& host, std::string& data, std::string& error) {
    struct stat st {};
    // The type is tested before the open, because opening a named pipe for reading would wait for
    // a writer.
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "is not a plain file";
        return false;
    }
    FILE* f = std::fopen(host.c_str(), "rb");
    if (f == nullptr) {
        error = std::string("does not open: ") + std::strerror(errno);
        return false;
    }
    data.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    std::fclose(f);
    return true;
}

std::string Shown(const std::string& dosPath, const std::string& host) {
    return dosPath + " (" + host + ")";
}

// A folder field of CONFIG: it must lead to a folder on the host.
void CheckFolder(Checker& c, const std::string& config, const char* field, const std::string& dir,
                 bool blocks = true) {
    // An empty field has no path to quote, so it gets its own message with the command that fills
    // it.
    if (dir.empty()) {
        c.Add(config, field,
              "empty: set the folder (filtrace records set " + c.configHost + " " + field +
                  "='C:\\...')",
              blocks);
        return;
    }
    std::string host, problem;
    // The DOS path must first map to a host path, and only then is that path tested as a folder,
    // so one field gives at most one problem.
    if (!HostPathOf(dir, host, problem)) {
        c.Add(config, field, problem + ": make the folder or mend " + field, blocks);
    } else if (!IsFolder(host)) {
        c.Add(config, field,
              dir + " is " + host + " on the host, which is no folder: make it or mend " + field,
              blocks);
    }
}

// A record file that the door reads whole: shorter is its error 100.
bool CheckRecordFile(Checker& c, const std::string& dosPath, size_t size, const char* record,
                     std::string& data, bool required, const std::string& missing) {
    // True only when data holds at least size bytes, which is what lets CheckNode copy a whole
    // record out of it. Each false has added a problem, except for a missing file that is not
    // required.
    std::string host;
    Found found = Locate(c, dosPath, host);
    if (found == Found::NoFolder) return false;
    if (found == Found::Missing) {
        if (required) c.Add(dosPath, "", missing);
        return false;
    }
    std::string error;
    if (!ReadFile(host, data, error)) {
        c.Add(Shown(dosPath, host), "", error + ": the door ends with a DOS error reading it");
        return false;
    }
    // A longer file passes; CheckNode copies only the record's own size from the front.
    if (data.size() < size) {
        c.Add(Shown(dosPath, host), "",
              std::to_string(data.size()) + " bytes, less than a " + record + " record (" +
                  std::to_string(size) + "): the door ends with error 100; write it whole");
        return false;
    }
    return true;
}

// Takes exactly two digits, a colon and two digits: 23:59 passes, 24:00 fails on the hour and 7:30
// on its length. The length test comes first, so the indexes below stay in range.
bool IsClock(const std::string& word) {
    if (word.size() != 5 || word[2] != ':') return false;
    for (int i : {0, 1, 3, 4})
        if (word[size_t(i)] < '0' || word[size_t(i)] > '9') return false;
    int hours = (word[0] - '0') * 10 + (word[1] - '0');
    int minutes = (word[3] - '0') * 10 + (word[4] - '0');
    return hours < 24 && minutes < 60;
}

// Changes ASCII letters only, whatever the locale; 32 is the distance between the two cases.
std::string Upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
    return text;
}

// A line that does not parse blocks the node, as Add's default is kept here. Keywords match in
// either case, and words after the second are not looked at.
void CheckEvents(Checker& c, const std::string& dosPath) {
    std::string host, data, error;
    if (Locate(c, dosPath, host) != Found::Yes) return;  // no events: none run
    if (!ReadFile(host, data, error)) {
        c.Add(Shown(dosPath, host), "", error + ": the door ends with a DOS error reading it");
        return;
    }
    static const char* const keywords[] = {"RESET", "OFFHOOK", "LOGOFF", "ONHOOK", "RUNDOOR",
                                           "RUN",   "TYPE",    "CDPLAY", "CDSTOP", "BEEP"};
    int number = 0;
    for (const std::string& line : TextLines(data)) {
        // Counted before blank lines and comments are skipped, so the number reported is the
        // line's place in the file.
        ++number;
        if (line.empty() || line[0] == ';') continue;
        std::vector<std::string> words = LineWords(line);
        if (words.empty()) continue;
        // Stays false for a line of one word, so a time with no keyword after it is reported.
        bool known = false;
        if (words.size() >= 2)
            for (const char* k : keywords)
                known = known || Upper(words[1]) == k;
        if (!IsClock(words[0]) || !known)
            c.Add(Shown(dosPath, host), "line " + std::to_string(number),
                  "\"" + line +
                      "\" does not parse: expected hh:mm and one of RESET, OFFHOOK, LOGOFF, "
                      "ONHOOK, RUNDOOR, RUN, TYPE, CDPLAY, CDSTOP, BEEP (a parameter after it)");
    }
}

// The problems added here are notes, but a folder that does not map still blocks, since Locate
// adds that one itself.
void CheckWordWrap(Checker& c, const std::string& dosPath) {
    std::string host, data, error;
    if (Locate(c, dosPath, host) != Found::Yes) return;  // optional
    if (!ReadFile(host, data, error)) {
        c.Add(Shown(dosPath, host), "", error + ": line chat goes without its abbreviations",
              false);
        return;
    }
    int number = 0;
    for (const std::string& line : TextLines(data)) {
        ++number;
        std::vector<std::string> words = LineWords(line);
        if (number > 25) {
            c.Add(Shown(dosPath, host), "line " + std::to_string(number),
                  "past the 25 lines line chat reads: it is not used", false);
            break;
        }
        // Lines that are blank or start with ";" are not skipped as they are in CheckEvents:
        // whatever does not split into two words gets a note.
        if (words.size() != 2)
            c.Add(Shown(dosPath, host), "line " + std::to_string(number),
                  "\"" + line +
                      "\" does not parse: expected a pattern and its replacement, \"_\" for a "
                      "blank (_u_ _you_)",
                  false);
    }
}

// c.node names the CONFCFG file and doorNode the CONFDATA files; CheckNode passes the same node
// for both. A missing file or a bad line is a note, while an unreadable file or an unmapped folder
// blocks.
void CheckConferences(Checker& c, const std::string& systemDir, int doorNode) {
    std::string dosPath = systemDir + "\\CONFCFG." + std::to_string(c.node);
    std::string host, data, error;
    Found found = Locate(c, dosPath, host);
    if (found == Found::NoFolder) return;
    if (found == Found::Missing) {
        c.Add(dosPath, "",
              "missing: a text that names the conference (@CONFNAME@) ends the door with "
              "error 2; copy another node's (filtrace node add makes it)",
              false);
        return;
    }
    if (!ReadFile(host, data, error)) {
        c.Add(Shown(dosPath, host), "", error + ": the door ends with a DOS error reading it");
        return;
    }
    int number = 0;
    for (const std::string& line : TextLines(data)) {
        ++number;
        if (line.empty()) break;  // the readers stop at the first empty line
        if (line[0] == ';') continue;
        std::vector<std::string> words = LineWords(line);
        // Offset 13 is column 14 counted from one. The length test is needed because substr throws
        // when it starts past the end; a line of 15 characters gives a column of two.
        std::string column = line.size() > 13 ? line.substr(13, 3) : "";
        // The column needs at least one character that is not a blank, and the loop then admits
        // digits and blanks only: " 12" passes, three blanks or "1a " do not.
        bool number3 = !column.empty() && column.find_first_not_of(' ') != std::string::npos;
        for (char ch : column)
            number3 = number3 && (ch == ' ' || (ch >= '0' && ch <= '9'));
        // The word count is tested first, so words[1] here and words[3] below exist when they are
        // read. The number is checked twice, by its position and as the second word's value, 0 to
        // 255.
        if (words.size() < 4 || !number3 || TextToNum(words[1]) < 0 || TextToNum(words[1]) > 255) {
            c.Add(Shown(dosPath, host), "line " + std::to_string(number),
                  "\"" + line +
                      "\" does not parse: expected CONFERENCE, the number in columns 14 to 16, "
                      "the name from column 20 (\"_\" for a blank) and the conference's folder",
                  false);
            continue;
        }
        // A folder C:\CONF1 and node 3 give C:\CONF1\CONFDATA.3.
        std::string confData = words[3] + "\\CONFDATA." + std::to_string(doorNode);
        std::string dataHost;
        if (Locate(c, confData, dataHost) == Found::Missing)
            c.Add(confData, "",
                  "missing: the conference's last file area (@LASTDIR@) ends the door with "
                  "error 2",
                  false);
    }
}

// A missing log is no problem, since the door's FileCanOpen passes over it too. One that is there
// but cannot be read blocks, because the door then tries to open it.
void CheckLogs(Checker& c, const std::string& dataDir) {
    for (const char* log : {"UPLOAD.DAT", "DOWNLOAD.DAT"}) {
        std::string dosPath = dataDir + "\\" + log;
        std::string host;
        if (Locate(c, dosPath, host) != Found::Yes) continue;  // passed over
        struct stat st {};
        stat(host.c_str(), &st);
        // access answers for the real user of this process, so the result holds for the door only
        // when the check runs under the door's account.
        if (!S_ISREG(st.st_mode) || access(host.c_str(), R_OK) != 0) {
            c.Add(Shown(dosPath, host), "",
                  "there but unreadable: a query ends the door with error 5; give the door's "
                  "user read access, or remove it");
        } else if (st.st_size % 151 != 0) {
            // A file of 1000 bytes holds six records (906 bytes) and 94 bytes over, so the message
            // says 94 of 151. An empty file has no remainder and passes.
            c.Add(Shown(dosPath, host), "",
                  "its last record is cut short (" + std::to_string(st.st_size % 151) +
                      " bytes of 151): every query ends the door with error 100; cut the file to "
                      "its whole records");
        }
    }
}

// Goes from the rate to the driver, the port and then the DOS_COM setting of that port. It returns
// early where no valid port comes out, because the setting's name is built from it.
void CheckLine(Checker& c, const std::string& config, const BbsConfigRecord& cfg) {
    int32_t speed = cfg.ComSpeed;
    if (speed == 0) return;  // a local node
    std::string n = std::to_string(c.node);
    if (speed < 0) {
        c.Add(config, "ComSpeed",
              std::to_string(speed) +
                  " is no line rate: set 0 (a local "
                  "node) or the rate in bit/s");
        return;
    }
    if (cfg.ComDriver != 1 && cfg.ComDriver != 2) {
        c.Add(config, "ComDriver",
              std::to_string(cfg.ComDriver) +
                  " is no driver the door uses, so it opens no line: set 1 (FOSSIL) or 2 "
                  "(UART): filtrace records set " +
                  c.configHost + " ComDriver=1");
        // The port is still looked at: mending the driver alone must be enough.
    }
    int port = cfg.ComPort;
    // With a custom UART the ComPort field is not consulted: the port number comes from the table
    // entry with the same base address.
    if (cfg.ComDriver == 2 && cfg.UartIrq != 0) {
        // A custom UART: its base must be one of the PC's serial chips.
        int base = TextToNum(cfg.UartBase);
        int vector = TextToNum(cfg.UartVector);
        // Ports count from 1, so 0 can stand for no match after the search.
        port = 0;
        for (int k = 1; k <= 8; ++k)
            if (UartPortTable[k].Base == base) port = k;
        if (port == 0) {
            c.Add(config, "UartBase",
                  "\"" + cfg.UartBase.str() +
                      "\" is no serial chip of the door's PC: set one of $3F8, $2F8, $3E8, "
                      "$2E8, or UartIrq=0 for the standard table");
            return;
        }
        // IRQ 3 needs vector 11 and IRQ 4 vector 12. A mismatch does not return, so the line
        // setting of the port found is still checked in the same run.
        if (cfg.UartIrq > 7 || vector != cfg.UartIrq + 8)
            c.Add(config, "UartVector",
                  "IRQ " + std::to_string(cfg.UartIrq) + " with vector " + std::to_string(vector) +
                      ": the first 8259's IRQ k (1 to 7) comes at vector k + 8");
    } else if (port < 1 || port > 8) {
        c.Add(config, "ComPort",
              std::to_string(port) + ": the door's PC has COM1 to COM8: set 1 to 8");
        return;
    }
    // Port 2 is looked up as DOS_COM2. The value then goes through LineProblem twice, the second
    // time only when the first finds nothing, so a malformed value is not reported here on top of
    // CheckSettings.
    std::string setting = "DOS_COM" + std::to_string(port);
    std::string value = dos::GetEnv(setting);
    if (value.empty()) {
        c.Add(setting, "",
              "not set, and node " + n + " takes calls on COM" + std::to_string(port) +
                  ": set it to the caller's line, e.g. " + setting +
                  "=tcp:127.0.0.1:2323,telnet (or " + machine::LineForms() + ")");
    } else if (std::string error = machine::LineProblem(value, false); error.empty()) {
        // A bad name is one of the environment's problems; a device must be there.
        if (std::string device = machine::LineProblem(value, true); !device.empty())
            c.Add(setting + "=" + value, "", device);
    }
    // Stands apart from the tests of the line's value, so both can be reported at once.
    if (cfg.ComDriver == 1 && dos::GetEnv("DOS_FOSSIL") == "0")
        c.Add("DOS_FOSSIL=0", "",
              "node " + n + " goes through FOSSIL, which DOS_FOSSIL=0 leaves out: unset it");
}

}  // namespace

// The order follows the data: VELDAN leads to CONFIG, CONFIG gives the folders, and the caller's
// record gives the language and node number for the STRS and EVENTS names. Without VELDAN or a
// whole CONFIG nothing further can be located, so those two return early; after them every check
// runs.
std::vector<CheckProblem> CheckNode(int node) {
    Checker c{node, {}, {}};
    std::string veldan = dos::GetEnv("VELDAN");
    if (veldan.empty()) {
        c.Add("VELDAN", "",
              "not set: set it to the BBS's folder of the CONFIG files, e.g. VELDAN='C:\\VELDAN' "
              "with DOS_DRIVE_C the host folder of drive C:");
        return c.problems;
    }
    std::string n = std::to_string(node);
    std::string configPath = ConfigDosPath(node);
    std::string data;
    if (!CheckRecordFile(
            c, configPath, sizeof(BbsConfigRecord), "CONFIG", data, true,
            "missing: make it from another node with filtrace node add " + n + " --from M"))
        return c.problems;
    BbsConfigRecord cfg;
    // The file's bytes become the struct as they are, so the layout of BbsConfigRecord must match
    // the file on disk. CheckRecordFile has already made sure there are enough of them.
    std::memcpy(&cfg, data.data(), sizeof cfg);
    std::string unused;
    // This mapping already succeeded inside CheckRecordFile, so its problem text is ignored. It
    // must come before CheckFolder and CheckLine, whose messages quote configHost.
    HostPathOf(configPath, c.configHost, unused);
    std::string config = Shown(configPath, c.configHost);

    CheckFolder(c, config, "NodeFileDir", cfg.NodeFileDir.str());
    CheckFolder(c, config, "SystemDir", cfg.SystemDir.str());
    CheckFolder(c, config, "DataDir", cfg.DataDir.str());
    CheckFolder(c, config, "ConfInfoDir", cfg.ConfInfoDir.str(), false);
    CheckLine(c, config, cfg);

    // The caller's record: the BBS writes it for each call.
    std::string nodeDir = cfg.NodeFileDir.str();
    // Zeroed, so without a usable caller's record the language is 0, which leads to STRS0, and a
    // Node of 0 makes EVENTS fall back to the node being checked.
    DoorInfoRecord info{};
    std::string doorData;
    std::string veldoor = nodeDir + "\\VELDOOR." + n;
    if (CheckRecordFile(c, veldoor, sizeof(DoorInfoRecord), "VELDOOR", doorData, !cfg.UseSxdoor,
                        "missing: the BBS writes it before it starts the door; without it the "
                        "door has no caller and no time, and ends at once"))
        std::memcpy(&info, doorData.data(), sizeof info);
    // Runs after VELDOOR, so a whole SXDOOR replaces all of info. A missing one adds no problem
    // and leaves what VELDOOR gave.
    if (cfg.UseSxdoor) {
        std::string sx;
        if (CheckRecordFile(c, nodeDir + "\\SXDOOR." + n, sizeof(DoorInfoRecord), "SXDOOR", sx,
                            false, ""))
            std::memcpy(&info, sx.data(), sizeof info);
    }

    // The string table of the caller's language.
    std::string strs = cfg.SystemDir.str() + "\\STRS" + std::to_string(info.Language) + "." + n;
    std::string strsHost;
    // NoFolder needs no branch below, because Locate has added that problem already.
    Found found = Locate(c, strs, strsHost);
    if (found == Found::Missing) {
        c.Add(strs, "",
              "missing: every text of the BBS's string table reads empty (the more prompt "
              "among them); copy another node's",
              false);
    } else if (found == Found::Yes) {
        struct stat st {};
        stat(strsHost.c_str(), &st);
        size_t size = size_t(st.st_size);
        // Below 38400 bytes the node is blocked; from there on any size but 51200 is only a note.
        // A file of 40000 bytes holds 156 whole texts and gets the note.
        if (size < 150 * 256)
            c.Add(Shown(strs, strsHost), "",
                  std::to_string(size) +
                      " bytes, fewer than 150 texts of 256: the door ends with error 100; a "
                      "string table is 200 texts of 256 bytes (51200)");
        else if (size != 200 * 256)
            c.Add(Shown(strs, strsHost), "",
                  std::to_string(size) +
                      " bytes, not 200 texts of 256 (51200): the texts past the last whole one "
                      "read empty",
                  false);
    }
    // Languages count from 1 and the array from 0. The range is tested first because the number
    // comes from a file and is used as an index; language 0 has no folder to check.
    if (info.Language >= 1 && info.Language <= LanguageCount)
        CheckFolder(c, config, ("LanguageTextDirs[" + std::to_string(info.Language) + "]").c_str(),
                    cfg.LanguageTextDirs[info.Language - 1].str(), false);

    CheckConferences(c, cfg.SystemDir.str(), node);
    CheckWordWrap(c, cfg.SystemDir.str() + "\\WORDWRAP.CFG");
    // The caller's record has the first say: when node 3 is checked and the record holds Node 5,
    // EVENTS.5 is read, and with Node 0 it is EVENTS.3.
    CheckEvents(c, nodeDir + "\\EVENTS." + std::to_string(info.Node != 0 ? info.Node : node));
    CheckLogs(c, cfg.DataDir.str());
    return c.problems;
}

namespace {

// Every node with a CONFIG.<n> in VELDAN's folder, in order.
std::vector<int> TreeNodes() {
    std::vector<int> nodes;
    for (int node = 1; node <= 225; ++node) {
        std::string host, problem;
        // Only existence is asked, so a CONFIG that is too short or unreadable is still listed and
        // CheckNode gets to report it.
        if (HostPathOf(ConfigDosPath(node), host, problem) && access(host.c_str(), F_OK) == 0)
            nodes.push_back(node);
    }
    return nodes;
}

// An empty field drops its colon too, giving "file: what" instead of "file: field: what".
void Print(const std::string& head, const CheckProblem& p) {
    std::printf("%s%s: %s%s%s\n", head.c_str(), p.file.c_str(), p.field.c_str(),
                p.field.empty() ? "" : ": ", p.what.c_str());
}

}  // namespace

// Returns 2 for a misused command line, 1 when something blocks or no CONFIG is found, and 0
// otherwise, help and notes included.
int CheckCommand(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::puts(
            "usage: filtrace check [NODE]\n"
            "Reads the BBS tree as the door would for the node (every node with a CONFIG\n"
            "when none is named) and prints each problem on one line: the file, the\n"
            "field and what to do. Exit code 0 when the node can take a call.");
        return 0;
    }
    std::vector<int> nodes;
    if (args.size() > 1) {
        std::fprintf(stderr, "filtrace check: one node at most\n");
        return 2;
    }
    if (args.size() == 1) {
        int16_t node = TextToNum(args[0]);
        // The digits test turns away signs and trailing letters such as "3x", however TextToNum
        // reads them.
        if (args[0].find_first_not_of("0123456789") != std::string::npos || node < 1 ||
            node > 225) {
            std::fprintf(stderr, "filtrace check: %s: expected a node, 1 to 225\n",
                         args[0].c_str());
            return 2;
        }
        nodes.push_back(node);
    }

    // Counts blocking settings and blocked nodes together for the exit code. A setting the machine
    // does not know is printed as a note and not counted.
    int blocking = 0;
    for (const machine::SettingProblem& s : machine::CheckSettings()) {
        std::printf("%s%s\n", s.unknown ? "note: " : "", s.Text().c_str());
        if (!s.unknown) ++blocking;
    }
    // Taken before the nodes add to the count. The environment is shared by all nodes, so one bad
    // setting holds back every "can take a call" line below.
    bool settingsBlock = blocking != 0;
    if (nodes.empty() && !dos::GetEnv("VELDAN").empty()) nodes = TreeNodes();
    // Without VELDAN there is no tree to list, so node 1 stands in and CheckNode reports the unset
    // variable once.
    if (nodes.empty() && dos::GetEnv("VELDAN").empty()) nodes.push_back(1);
    if (nodes.empty()) {
        // Node 1 serves here only to show the host path that VELDAN leads to, or the reason it
        // does not map.
        std::string host, problem;
        HostPathOf(ConfigDosPath(1), host, problem);
        std::printf("%s: no CONFIG.<node> there (%s): make one with filtrace node add\n",
                    dos::GetEnv("VELDAN").c_str(),
                    problem.empty() ? host.c_str() : problem.c_str());
        return 1;
    }
    std::vector<int> ready;
    for (int node : nodes) {
        std::vector<CheckProblem> problems = CheckNode(node);
        bool blocks = false;
        // The node is named in front of each problem only when several are checked.
        std::string head = nodes.size() > 1 ? "node " + std::to_string(node) + ": " : "";
        for (const CheckProblem& p : problems) {
            Print(p.blocks ? head : head + "note: ", p);
            blocks = blocks || p.blocks;
        }
        if (blocks)
            ++blocking;
        else
            ready.push_back(node);
    }
    if (!settingsBlock)
        for (int node : ready)
            std::printf("node %d can take a call\n", node);
    // With three nodes of which one is blocked and the settings in order, two ready lines are
    // printed and the result is still 1.
    return blocking == 0 ? 0 : 1;
}
