// A node made from another: the CONFIG record copied with the node's own
// paths moved to the new number, the caller's record and the per-node files
// the door reads copied beside them, the folders made. Nothing that is there
// already is replaced unless the sysop says so.
#include "app/node_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/records_command.h"
#include "kit/records/helpers.h"
#include "kit/records/record_fields.h"
#include "pc/dos/dos.h"

namespace {

// Only the ASCII letters a to z are folded, by taking 32 off, so the result does not hang on the
// host's locale. Texts of different length never match, which lets MovedPath compare whole
// components.
bool SameBlind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Digits only: a sign, a blank or an empty text fails. Ten digits at most keep n far inside a long
// long, so the range test sees the true number. On failure value stays as it was, and NodeCommand
// relies on that to keep node at 0.
bool ReadNumber(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 10) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) return false;
    value = int(n);
    return true;
}

// A path's component NODE<from> (any case) becomes NODE<to>; the rest stays.
std::string MovedPath(std::string_view path, int from, int to) {
    // From 1 to 2, C:\VELDAN\Node1\WORK becomes C:\VELDAN\Node2\WORK: the first four letters keep
    // their case. NODE10 stays, since the whole component has to match and not just its start.
    std::string out;
    std::string own = "NODE" + std::to_string(from);
    size_t start = 0;
    // The test is <= so that a path ending in a backslash gives one last empty part and keeps its
    // backslash.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (SameBlind(part, own))
            out += std::string(part.substr(0, 4)) + std::to_string(to);
        else
            out += part;
        if (end == path.size()) break;
        out += '\\';
        start = end + 1;
    }
    return out;
}

// A text field is a length byte followed by its characters. The length is held to the field's
// capacity, so a damaged length byte cannot make the read run into the next field.
std::string TextAt(const RecordField& field, int entry, const std::vector<uint8_t>& record) {
    const uint8_t* at = record.data() + FieldOffset(field, entry);
    return std::string(reinterpret_cast<const char*>(at + 1),
                       std::min<size_t>(at[0], field.capacity));
}

// The counterpart of TextAt. Text longer than the capacity is cut, and the bytes after a shorter
// text are zeroed so that nothing of the old value stays behind it.
void StoreText(const RecordField& field, int entry, std::vector<uint8_t>& record,
               std::string_view text) {
    uint8_t* at = record.data() + FieldOffset(field, entry);
    size_t n = std::min<size_t>(text.size(), field.capacity);
    at[0] = uint8_t(n);
    std::memcpy(at + 1, text.data(), n);
    std::memset(at + 1 + n, 0, field.capacity - n);
}

// The result of FindField is used without a test, so name has to be a field of that layout; a
// misspelt name would dereference a null or invalid pointer.
const RecordField& Field(const RecordLayout& layout, const char* name) {
    int entry = 0;
    return *FindField(layout, name, entry);
}

// A failure of stat for whatever reason counts as not there, and so does a link whose target is
// gone, since stat follows links.
bool Exists(const std::string& hostPath) {
    struct stat st {};
    return stat(hostPath.c_str(), &st) == 0;
}

bool ReadHost(const std::string& hostPath, std::string& data) {
    FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (f == nullptr) return false;
    data.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    // fread gives 0 both at the end of the file and on an error; only ferror tells them apart. On
    // an error data holds the part read so far.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Each folder of a DOS path that is not there yet, from the top.
bool MakeFolders(const std::string& dosPath, std::vector<std::string>& made, std::string& problem) {
    std::string path(NoTrailingSlash(dosPath).view());
    // The search starts behind the root, so the root itself is never tried as a folder. C:\A\B
    // gives the prefixes C:\A and then C:\A\B; \A\B starts behind its first backslash.
    size_t at = path.find('\\', path.size() >= 3 && path[1] == ':' ? 3 : 1);
    for (;;) {
        std::string prefix = path.substr(0, at);
        std::string host;
        // Going from the top matters here: a prefix maps to a host path once the folder above it
        // exists, and the round before has seen to that.
        if (!HostPathOf(prefix, host, problem)) return false;
        struct stat st {};
        if (stat(host.c_str(), &st) != 0) {
            if (mkdir(host.c_str(), 0777) != 0) {
                problem = "cannot make " + prefix + " (" + host + "): " + std::strerror(errno);
                return false;
            }
            // Only folders made by this call are noted, for the report. If a later one fails,
            // those already made stay.
            made.push_back(host);
        } else if (!S_ISDIR(st.st_mode)) {
            problem = prefix + " (" + host + ") is there but is no folder";
            return false;
        }
        // No further backslash means that the prefix just handled was the whole path.
        if (at == std::string::npos) return true;
        at = path.find('\\', at + 1);
    }
}

constexpr const char* Usage =
    "usage: filtrace node add N --from M [--driver fossil|uart] [--port P] [--rate R] "
    "[--force]\n"
    "Makes node N's CONFIG.N from node M's, with M's own folder (NODE<M> in a path)\n"
    "moved to NODE<N>, and copies M's VELDOOR, EVENTS, STRS, CONFCFG and CONFDATA files\n"
    "to N's names. --driver, --port (1 to 8) and --rate (bit/s, 0 a local node) set\n"
    "the node's line. --force replaces what node N has already.\n";

// The speeds that --rate takes, 0 standing for a local node. The refusal text in NodeCommand
// spells out the same list, so the two have to change together.
constexpr int Rates[] = {0, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Exit code 1 is for a request that was understood but cannot be done; a wrong command line prints
// the usage and gives 2.
int Refuse(const std::string& problem) {
    std::fprintf(stderr, "filtrace node: %s\n", problem.c_str());
    return 1;
}

struct CopyJob {
    std::string from, to;  // DOS paths
};

}  // namespace

std::string ConfigDosPath(int node) {
    return NoTrailingSlash(dos::GetEnv("VELDAN")).str() + "\\CONFIG." + std::to_string(node);
}

bool HostPathOf(const std::string& dosPath, std::string& hostPath, std::string& problem) {
    int err = dos::MapPath(dosPath, hostPath);
    // The mapping is done at this point; all that follows only works out which message explains
    // the failure.
    if (err == dos::ErrNone) return true;
    // A path without a drive letter is explained by the setting of drive C, and a small letter is
    // raised because the setting's name has a capital.
    char drive = 'C';
    if (dosPath.size() >= 2 && dosPath[1] == ':')
        drive = char(dosPath[0] >= 'a' && dosPath[0] <= 'z' ? dosPath[0] - 32 : dosPath[0]);
    std::string setting = std::string("DOS_DRIVE_") + drive;
    // A path counts as on a drive when it has a letter and colon or starts with a backslash. Any
    // other is relative, and no drive setting would explain its failure.
    bool onDrive =
        (dosPath.size() >= 2 && dosPath[1] == ':') || (!dosPath.empty() && dosPath[0] == '\\');
    std::string value = dos::GetEnv(setting);
    if (onDrive && value.empty()) {
        problem = dosPath + ": drive " + drive + ": has no host folder: set " + setting;
        return false;
    }
    if (!onDrive) {
        problem = dosPath + ": a folder of it is not there";
        return false;
    }
    // The first folder of the path that the host does not have.
    std::string missing = value;
    size_t at = dosPath.find('\\');
    // Each round adds one folder and stops at the first that stat does not find. With
    // DOS_DRIVE_C=/srv/c and C:\VELDAN\NODE2\X, /srv/c/VELDAN is tried, then /srv/c/VELDAN/NODE2.
    // The last component, X, is never tried, as it may be a file yet to be written.
    while (at != std::string::npos) {
        size_t next = dosPath.find('\\', at + 1);
        if (next == std::string::npos) break;
        missing += "/" + dosPath.substr(at + 1, next - at - 1);
        struct stat st {};
        if (stat(missing.c_str(), &st) != 0) break;
        at = next;
    }
    problem = dosPath + ": its folder " + missing + " is not there (" + setting + "=" + value + ")";
    return false;
}

std::string MissingConfigHint(const std::string& param) {
    std::string veldan = dos::GetEnv("VELDAN");
    std::string name = veldan + "\\CONFIG." + param;
    // An unset VELDAN also gives an empty hint, so empty does not by itself prove that the file is
    // there.
    if (veldan.empty() || dos::FindFile(name)) return {};
    std::string host, problem;
    if (!HostPathOf(name, host, problem)) return "filtrace: VELDAN=" + veldan + ": " + problem;
    std::string drive;
    if (name.size() >= 2 && name[1] == ':') {
        drive = std::string("DOS_DRIVE_") +
                char(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 32 : name[0]);
        // The variable changes its role: it holds the setting's name, DOS_DRIVE_C, until this line
        // turns it into the text ", DOS_DRIVE_C=value". The right side is worked out first, so
        // GetEnv still gets the bare name.
        drive = ", " + drive + "=" + dos::GetEnv(drive);
    }
    return "filtrace: " + name + " is " + host + " on the host (VELDAN=" + veldan + drive +
           "), which is not there";
}

// Only the blank separates words; a tab stays part of one. Runs of blanks and blanks at either end
// give no empty words.
std::vector<std::string> LineWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// A line feed at the very end starts no further line, but an empty line in between is kept: "A",
// CR LF, CR LF, "B" gives "A", "" and "B". ConferenceDirs needs those empty lines to know where to
// stop.
std::vector<std::string> TextLines(const std::string& data) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> ConferenceDirs(const std::string& confcfg) {
    std::vector<std::string> dirs;
    for (const std::string& line : TextLines(confcfg)) {
        // This test has to come first, as the next one looks at the line's first character. A line
        // of blanks only is not empty: it has no words and is passed over without ending the list.
        if (line.empty()) break;
        if (line[0] == ';') continue;
        std::vector<std::string> words = LineWords(line);
        // The directory is the fourth word; a line with fewer words is skipped.
        if (words.size() >= 4) dirs.push_back(words[3]);
    }
    return dirs;
}

int NodeCommand(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(Usage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] != "add") {
        std::fprintf(stderr, "filtrace node: %s: expected add\n%s", args[0].c_str(), Usage);
        return 2;
    }
    // Zero means "not given" for node, from, port and driver, whose valid values start at 1. The
    // rate needs -1 for that, because 0 is a real choice, the local node.
    int node = 0, from = 0, port = 0, rate = -1, driver = 0;
    bool force = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool valued = arg == "--from" || arg == "--driver" || arg == "--port" || arg == "--rate";
        // Checked once for the four options with a value, so that each args[++i] below stays
        // inside the list.
        if (valued && i + 1 >= args.size()) return Refuse(arg + " takes a value");
        if (arg == "--from") {
            if (!ReadNumber(args[++i], 1, 225, from))
                return Refuse("--from " + args[i] + ": expected a node, 1 to 225");
        } else if (arg == "--driver") {
            std::string kind = args[++i];
            if (SameBlind(kind, "fossil"))
                driver = 1;
            else if (SameBlind(kind, "uart"))
                driver = 2;
            else
                return Refuse("--driver " + kind + ": expected fossil or uart");
        } else if (arg == "--port") {
            if (!ReadNumber(args[++i], 1, 8, port))
                return Refuse("--port " + args[i] + ": expected 1 to 8 (COM1 to COM8)");
        } else if (arg == "--rate") {
            bool known = false;
            int value = 0;
            // A text that is no number, or one above 115200, leaves known false and is refused by
            // the same message as an unlisted speed.
            if (ReadNumber(args[++i], 0, 115200, value))
                for (int r : Rates)
                    known = known || r == value;
            if (!known)
                return Refuse("--rate " + args[i] +
                              ": expected 0 (a local node), 300, 600, 1200, 2400, 4800, 9600, "
                              "19200, 38400, 57600 or 115200");
            rate = value;
        } else if (arg == "--force") {
            force = true;
        } else if (node == 0 && ReadNumber(arg, 1, 225, node)) {
        } else {
            // The first plain number became the new node in the condition above. A second number
            // lands here as an unknown word, because node is no longer 0.
            std::fprintf(stderr, "filtrace node add: %s: %s\n%s", arg.c_str(),
                         node == 0 ? "expected the new node, 1 to 225" : "unknown word", Usage);
            return 2;
        }
    }
    if (node == 0 || from == 0) {
        std::fprintf(stderr, "filtrace node add: %s\n%s",
                     node == 0 ? "which node? (1 to 225)" : "from which node? (--from M)", Usage);
        return 2;
    }
    // With equal numbers, each file to write would be the very file it is copied from.
    if (node == from) return Refuse("node " + std::to_string(node) + " cannot be made from itself");
    if (dos::GetEnv("VELDAN").empty())
        return Refuse(
            "VELDAN is not set: it names the BBS's folder of the CONFIG files "
            "(VELDAN='C:\\VELDAN' with DOS_DRIVE_C the host folder of drive C:)");

    std::string problem, fromHost, toHost;
    std::string fromConfig = ConfigDosPath(from), toConfig = ConfigDosPath(node);
    if (!HostPathOf(fromConfig, fromHost, problem)) return Refuse(problem);
    std::vector<uint8_t> config;
    std::string shown;
    if (!ReadRecordFile(fromHost, shown, config, problem))
        return Refuse("node " + std::to_string(from) + ": " + problem);
    // The code below reads and writes fields by their offset without further checks, so a record
    // shorter than the layout has to be refused here.
    if (config.size() < BbsConfigLayout.size)
        return Refuse(fromConfig + " (" + fromHost + ") is " + std::to_string(config.size()) +
                      " bytes, less than a CONFIG record (10000)");
    if (!HostPathOf(toConfig, toHost, problem)) return Refuse(problem);

    // The node's own paths move to the new number; shared ones stay.
    const RecordField& nodeDirField = Field(BbsConfigLayout, "NodeFileDir");
    // Taken before the loop below rewrites NodeFileDir: the files to copy are still in node M's
    // folder, while nodeDir, read after the loop, is where they go.
    std::string fromNodeDir = TextAt(nodeDirField, 0, config);
    for (const RecordField& field : BbsConfigLayout.fields) {
        if (field.kind != FieldKind::Text) continue;
        // A repeated field has entries 1 to count, a single one only entry 0: count 3 visits 1, 2
        // and 3, count 1 visits 0.
        for (int entry = field.count > 1 ? 1 : 0; entry <= (field.count > 1 ? field.count : 0);
             ++entry) {
            std::string text = TextAt(field, entry, config);
            std::string moved = MovedPath(text, from, node);
            // Only a changed text is stored. StoreText zeroes the bytes behind the text, so
            // storing the others too could alter fields that should stay byte for byte as in node
            // M.
            if (moved != text) StoreText(field, entry, config, moved);
        }
    }
    std::string nodeDir = TextAt(nodeDirField, 0, config);
    std::string note;
    // The driver and the port are single bytes and are set in place; the speed has four bytes and
    // goes through SetField as text.
    if (driver != 0) config[Field(BbsConfigLayout, "ComDriver").offset] = uint8_t(driver);
    if (port != 0) config[Field(BbsConfigLayout, "ComPort").offset] = uint8_t(port);
    if (rate >= 0) {
        const RecordField& speed = Field(BbsConfigLayout, "ComSpeed");
        SetField(speed, 0, config.data(), std::to_string(rate), problem, note);
    }
    const std::string systemDir = TextAt(Field(BbsConfigLayout, "SystemDir"), 0, config);

    // What the new node gets: its CONFIG, then the files of node M that the
    // door reads under the node's number.
    auto fromName = [&](const std::string& dir, const std::string& stem) {
        // For node 1, the folder C:\VELDAN\NODE1 and the stem VELDOOR. give
        // C:\VELDAN\NODE1\VELDOOR.1; the dot is part of the stem.
        return dir + "\\" + stem + std::to_string(from);
    };
    auto toName = [&](const std::string& dir, const std::string& stem) {
        return dir + "\\" + stem + std::to_string(node);
    };
    std::vector<CopyJob> copies;
    copies.push_back({fromName(fromNodeDir, "VELDOOR."), toName(nodeDir, "VELDOOR.")});
    copies.push_back({fromName(fromNodeDir, "SXDOOR."), toName(nodeDir, "SXDOOR.")});
    copies.push_back({fromName(fromNodeDir, "EVENTS."), toName(nodeDir, "EVENTS.")});
    for (int language = 1; language <= LanguageCount; ++language) {
        std::string stem = "STRS" + std::to_string(language) + ".";
        copies.push_back({fromName(systemDir, stem), toName(systemDir, stem)});
    }
    CopyJob confcfg{fromName(systemDir, "CONFCFG."), toName(systemDir, "CONFCFG.")};
    copies.push_back(confcfg);
    std::string confText, confHost;
    // The conferences are those of node M's CONFCFG. If it cannot be read, no CONFDATA files are
    // planned. The directories keep their names, since CONFCFG itself is copied unchanged and node
    // N will look in the same places.
    if (HostPathOf(confcfg.from, confHost, problem) && ReadHost(confHost, confText))
        for (const std::string& dir : ConferenceDirs(confText))
            copies.push_back({fromName(dir, "CONFDATA."), toName(dir, "CONFDATA.")});

    // Everything is looked at before anything is written.
    struct Planned {
        // The target's DOS name and host path, and the source's host path. The target's host path
        // stays empty until its folder is sure to exist.
        std::string dos, host, fromHost;
    };
    std::vector<Planned> planned;
    std::vector<std::string> there;
    if (Exists(toHost)) there.push_back(toConfig);
    for (const CopyJob& job : copies) {
        std::string source, target, unused;
        // A file that node M does not have is left out without a word, so the list may name files
        // that only some nodes have.
        if (!HostPathOf(job.from, source, unused) || !Exists(source)) continue;
        // A target in a folder still to be made is not there yet.
        if (HostPathOf(job.to, target, unused) && Exists(target)) there.push_back(job.to);
        planned.push_back({job.to, "", source});
    }
    // All names in the way are collected before refusing, so the sysop sees the full list at once.
    if (!there.empty() && !force) {
        std::string list;
        for (const std::string& name : there)
            list += (list.empty() ? "" : ", ") + name;
        return Refuse("node " + std::to_string(node) + " has " + list +
                      " already; --force replaces them");
    }
    std::vector<std::string> made;
    // The folders come first because a target in a folder that is not there has no host path yet.
    // Then all targets are mapped before the first file is written, so one that cannot be mapped
    // stops the command with no file changed.
    if (!MakeFolders(nodeDir, made, problem)) return Refuse(problem);
    for (Planned& p : planned)
        if (!HostPathOf(p.dos, p.host, problem)) return Refuse(problem);

    for (const std::string& host : made)
        std::printf("made %s\n", host.c_str());
    // From here on a failure leaves the files already written. CONFIG is the first of them, so a
    // repeated command then needs --force.
    if (!WriteRecordFile(toHost, config, problem)) return Refuse(problem);
    std::printf("wrote %s (%s)\n", toConfig.c_str(), toHost.c_str());
    for (const Planned& p : planned) {
        std::string data;
        if (!ReadHost(p.fromHost, data)) return Refuse("cannot read " + p.fromHost);
        std::string_view name = std::string_view(p.dos).substr(p.dos.rfind('\\') + 1);
        // The stem is the name up to its dot: C:\VELDAN\NODE2\VELDOOR.2 gives VELDOOR. Only the
        // two door records carry a node number inside; the other files are copied as they are.
        bool doorInfo = SameBlind(name.substr(0, name.find('.')), "VELDOOR") ||
                        SameBlind(name.substr(0, name.find('.')), "SXDOOR");
        // A file shorter than the record is copied unchanged, as the offsets below would lie
        // outside it.
        if (doorInfo && data.size() >= DoorInfoLayout.size) {
            std::vector<uint8_t> record(data.begin(), data.end());
            // One byte is enough, as node numbers end at 225.
            record[Field(DoorInfoLayout, "Node").offset] = uint8_t(node);
            if (rate > 0) {
                record[Field(DoorInfoLayout, "LocalMode").offset] = 0;
                StoreText(Field(DoorInfoLayout, "OnlineBaud"), 0, record, std::to_string(rate));
                StoreText(Field(DoorInfoLayout, "BaudText"), 0, record, std::to_string(rate));
            }
            data.assign(record.begin(), record.end());
        }
        std::vector<uint8_t> bytes(data.begin(), data.end());
        if (!WriteRecordFile(p.host, bytes, problem)) return Refuse(problem);
        std::printf("wrote %s (%s)\n", p.dos.c_str(), p.host.c_str());
    }

    // Read back from the finished record and not from the options, so the report also covers a
    // line taken over from node M.
    uint8_t comDriver = config[Field(BbsConfigLayout, "ComDriver").offset];
    int comPort = config[Field(BbsConfigLayout, "ComPort").offset];
    int32_t comSpeed = 0;
    // The speed is stored with its lowest byte first, so the bytes are gathered from the last to
    // the first. 115200 is 00 C2 01 00 in the file and grows as 0, 1, 1C2, 1C200 in hex.
    for (int i = 3; i >= 0; --i)
        comSpeed = comSpeed << 8 | config[Field(BbsConfigLayout, "ComSpeed").offset + size_t(i)];
    if (comSpeed == 0) {
        std::printf("node %d is a local node (ComSpeed 0)\n", node);
    } else {
        std::printf(
            "node %d takes calls on COM%d through %s at %d bit/s: its line is "
            "DOS_COM%d (e.g. DOS_COM%d=tcp:127.0.0.1:2323,telnet filtrace %d)\n",
            node, comPort,
            comDriver == 1   ? "FOSSIL"
            : comDriver == 2 ? "the UART driver"
                             : "no driver (ComDriver is neither 1 nor 2)",
            int(comSpeed), comPort, comPort, node);
    }
    return 0;
}
