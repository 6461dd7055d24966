// The node list. A node is busy while a door holds its lock (NODELOCK.<n>):
// the kernel's table of file locks says so without taking a lock, which
// would make a door that starts at that moment find its node busy. The
// running door's own account of the call is its NODEINFO.<n>, believed only
// while that door holds the lock.
#include "app/nodes_command.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "app/node_command.h"
#include "app/node_lock.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"

namespace {

constexpr int HighestNode = 225;

// At most limit bytes are read. A file that is missing or cannot be opened gives an empty text, so
// callers judge by the length or the content.
std::string ReadSmallFile(const std::string& path, size_t limit) {
    std::ifstream file(path, std::ios::binary);
    std::string text(limit, '\0');
    file.read(text.data(), std::streamsize(limit));
    text.resize(size_t(file.gcount()));
    return text;
}

// The split is at the first equals sign, so a value may contain more of them. A line without one
// is dropped, and of two lines with the same key the later wins.
std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Anything but a plain number up to 2147483647 gives 0: an empty text, a sign, a letter, or
// 4294967296. Callers take 0 as "none", which fits process numbers and times.
int Number(const std::string& text) {
    if (text.empty() || text.size() > 10) return 0;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n > 0x7FFFFFFF ? 0 : int(n);
}

// The process that holds a flock on the file with this inode, from the
// kernel's lock table; -1 when the table cannot be read.
int FlockHolder(ino_t inode, int expected) {
    std::ifstream table("/proc/locks");
    if (!table) return -1;
    for (std::string line; std::getline(table, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        words >> number >> kind;
        if (kind == "->") continue;  // a waiter, not a holder
        words >> mode >> access >> pid >> where;
        if (kind != "FLOCK") continue;
        size_t cut = where.rfind(':');
        if (cut == std::string::npos) continue;
        // The place column reads like 08:01:5678, with the inode after the last colon. Inode
        // numbers repeat between file systems and the device is not compared, so the process
        // number has to match as well.
        if (std::to_string(inode) == where.substr(cut + 1) && Number(pid) == expected)
            return expected;
    }
    return 0;
}

// The door holding the node's lock, or 0.
int LockHolder(int node) {
    std::string lock = NodeFileBesideLock("NODELOCK", node);
    struct stat st {};
    if (lock.empty() || stat(lock.c_str(), &st) != 0) return 0;
    // The number in the file is only a claim: it stays there after its door has ended. The text up
    // to the line feed is taken, or all of it if there is none.
    int pid = Number(ReadSmallFile(lock, 16).substr(0, ReadSmallFile(lock, 16).find('\n')));
    if (pid <= 0) return 0;
    int holder = FlockHolder(st.st_ino, pid);
    // Only -1 goes on to the check below. A 0 from a readable table is final and means that no
    // such lock is held.
    if (holder >= 0) return holder;
    // No lock table: a living process of that number is taken for the door.
    return kill(pid, 0) == 0 || errno == EPERM ? pid : 0;
}

std::string DriverLine(const BbsConfigRecord& config) {
    int32_t speed = config.ComSpeed;
    // Speed 0 makes the node local whatever its driver and port say. Otherwise the text is like
    // "FOSSIL COM2 19200".
    if (speed == 0) return "local";
    const char* driver = config.ComDriver == 1   ? "FOSSIL"
                         : config.ComDriver == 2 ? "UART"
                                                 : "no driver";
    return std::string(driver) + " COM" + std::to_string(config.ComPort) + " " +
           std::to_string(speed);
}

// NODE.<node>'s status and activity, from the folder CONFIG names.
std::string LastStatus(const BbsConfigRecord& config, int node) {
    std::string path, problem;
    std::string dos = config.NodeFileDir.str() + "\\NODE." + std::to_string(node);
    if (!HostPathOf(dos, path, problem)) return "-";
    std::string bytes = ReadSmallFile(path, sizeof(NodeStatusRecord));
    // The record is filled byte for byte from the file, so a short file is turned away before the
    // copy; its missing fields would otherwise show as zeros.
    if (bytes.size() < sizeof(NodeStatusRecord)) return "-";
    NodeStatusRecord record{};
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(&record));
    std::string text = std::to_string(record.Status);
    std::string activity = record.Activity.str();
    return activity.empty() ? text : text + " " + activity;
}

std::string Clock(time_t when, time_t now) {
    if (when == 0) return "-";
    struct tm at {
    }, today{};
    localtime_r(&when, &at);
    localtime_r(&now, &today);
    char text[32];
    // The day of the year repeats every year, so the year has to match too. Today's time shows as
    // 14:05:09, an earlier day's as 03-27 14:05.
    bool sameDay = at.tm_year == today.tm_year && at.tm_yday == today.tm_yday;
    std::strftime(text, sizeof text, sameDay ? "%H:%M:%S" : "%m-%d %H:%M", &at);
    return text;
}

// The result is width + 1 characters for any text, cut or padded and then one blank, which keeps
// the columns in line.
std::string Column(std::string text, size_t width) {
    if (text.size() > width) text.resize(width);
    text.resize(width, ' ');
    return text + " ";
}

}  // namespace

bool NodeHeldBy(int node, int pid) {
    // LockHolder gives 0 for a free node, so without the first test a pid of 0 would match one.
    return pid > 0 && LockHolder(node) == pid;
}

bool ReadNodes(std::vector<NodeState>& nodes, std::string& problem) {
    nodes.clear();
    if (dos::GetEnv("VELDAN").empty()) {
        problem = "VELDAN is not set (the BBS's directory of the CONFIG files)";
        return false;
    }
    time_t now = std::time(nullptr);
    for (int n = 1; n <= HighestNode; ++n) {
        std::string configPath;
        // A node whose path cannot be mapped is passed over like one without a CONFIG. The problem
        // it leaves is cleared at the end; false is returned only when VELDAN is not set.
        if (!HostPathOf(ConfigDosPath(n), configPath, problem)) continue;
        struct stat st {};
        if (stat(configPath.c_str(), &st) != 0) continue;
        NodeState node;
        node.node = n;
        std::string bytes = ReadSmallFile(configPath, sizeof(BbsConfigRecord));
        BbsConfigRecord config{};
        bool whole = bytes.size() == sizeof(BbsConfigRecord);
        if (whole) std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(&config));
        node.line = whole ? DriverLine(config) : "short CONFIG." + std::to_string(n);
        node.status = whole ? LastStatus(config, n) : "-";
        node.pid = LockHolder(n);
        node.busy = node.pid != 0;
        if (node.busy) {
            auto info = KeyValues(ReadSmallFile(NodeFileBesideLock("NODEINFO", n), 4096));
            // A NODEINFO left by an earlier door carries another process number and is ignored.
            // Missing keys read as empty, so a file without pid gives 0, which never equals a busy
            // node's pid.
            if (Number(info["pid"]) == node.pid) {
                node.caller = info["caller"];
                node.since = Number(info["start"]);
                node.console = info["console"];
                if (!info["line"].empty())
                    node.line = info["line"] + (info["peer"].empty() ? "" : " " + info["peer"]);
                if (!info["minutes_left"].empty()) {
                    int at = Number(info["minutes_left_at"]);
                    // The door's figure is aged by the whole minutes since it was noted: 30
                    // minutes left, noted 150 seconds ago, gives 30 - 2 = 28. A missing or future
                    // time takes nothing off, and the result stops at 0.
                    int used = at > 0 && now > at ? int((now - at) / 60) : 0;
                    node.minutesLeft = std::max(Number(info["minutes_left"]) - used, 0);
                }
            }
        }
        nodes.push_back(node);
    }
    problem.clear();
    return true;
}

// The widths here have to match those in NodeRow, column by column.
std::string NodesHeader() {
    return Column("Node", 4) + Column("State", 5) + Column("Caller", 22) + Column("Since", 11) +
           Column("Left", 5) + Column("Status", 12) + Column("Line", 30) + "Console";
}

std::string NodeRow(const NodeState& node, time_t now) {
    std::string number = std::to_string(node.node);
    // The number is padded on the left, so 7 becomes three blanks and a 7 and the numbers line up
    // on their last digit.
    std::string row = Column(std::string(4 - std::min<size_t>(number.size(), 4), ' ') + number, 4);
    row += Column(node.busy ? "busy" : "free", 5);
    row += Column(node.busy && !node.caller.empty() ? node.caller : "-", 22);
    row += Column(node.busy ? Clock(node.since, now) : "-", 11);
    row += Column(node.busy && node.minutesLeft >= 0 ? std::to_string(node.minutesLeft) + "m" : "-",
                  5);
    row += Column(node.status, 12);
    row += Column(node.line, 30);
    row += node.console.empty() ? "-" : node.console;
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    return row;
}

std::string NodeDetail(const NodeState& node) {
    // The line is given in full here, while NodeRow cuts it to 30 characters.
    std::string text = "node " + std::to_string(node.node) + ": " + node.line;
    if (node.busy) text += ", door " + std::to_string(node.pid);
    if (!node.console.empty()) text += ", console " + node.console;
    return text;
}

int NodesCommand(const std::vector<std::string>& args) {
    bool watch = args.size() == 1 && args[0] == "--watch";
    if (!args.empty() && !watch) {
        machine::TellSysop("filtrace: nodes takes only --watch: filtrace nodes [--watch]");
        return 1;
    }
    std::vector<NodeState> nodes;
    std::string problem;
    // Read once even for --watch, so that a missing VELDAN is reported as an error before the live
    // list starts.
    if (!ReadNodes(nodes, problem)) {
        machine::TellSysop("filtrace nodes: " + problem);
        return 1;
    }
    if (!watch) {
        time_t now = std::time(nullptr);
        std::printf("%s\n", NodesHeader().c_str());
        for (const NodeState& node : nodes)
            std::printf("%s\n", NodeRow(node, now).c_str());
        return 0;
    }
    // Builds a fresh list on each call. A failed read just gives a list without rows, since the
    // check above has already reported the one cause.
    auto read = [] {
        machine::NodeList list;
        list.header = NodesHeader();
        std::vector<NodeState> now;
        std::string ignored;
        ReadNodes(now, ignored);
        time_t clock = std::time(nullptr);
        for (const NodeState& node : now)
            list.rows.push_back({NodeRow(node, clock), NodeDetail(node),
                                 node.busy ? node.console : "", node.pid, node.node});
        return list;
    };
    // NodeHeldBy goes along so that a node and process number from a list already shown can be
    // checked against the lock as it is now.
    return machine::WatchNodes(read, NodeHeldBy);
}
