// The program's own command line and its help text.
#include "app/options.h"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// Turns the command line into one Command, supplies the help text and puts a node number into the
// environment's settings. ReadCommand tries the program's own words in turn and returns at the
// first that fits; what fits none goes to the door unchanged, so Misused comes from attach and
// --node-pool alone. A pool's range passes through ReadPool and ReadNode, which share the bounds
// below. PutNodeInSettings stands apart from the parsing: it rewrites the process's environment
// and so has to run before those settings are read.
constexpr int LowestNode = 1;
constexpr int HighestNode = 225;

// A node number of the pool's range: plain decimal digits, 1 to 225.
bool ReadNode(std::string_view text, int& node) {
    // Three characters keep the sum at 999 or less, so the int cannot overflow. Leading zeros
    // pass: "007" is node 7.
    if (text.empty() || text.size() > 3) return false;
    node = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // "225" grows as 2, 22, 225. The number stays in node even when the range test then fails,
        // so a caller must not use it after false.
        node = node * 10 + (c - '0');
    }
    return node >= LowestNode && node <= HighestNode;
}

// A single number is a pool of one: "7" sets first and last to 7.
bool ReadPool(std::string_view range, Command& command) {
    size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        if (!ReadNode(range, command.poolFirst)) return false;
        command.poolLast = command.poolFirst;
        return true;
    }
    // The split is at the first dash, so "1-2-3" leaves "2-3" for the second number and its dash
    // fails there; "3-" fails on the empty half. The bounds are compared only once both have been
    // read, which refuses "5-3".
    return ReadNode(range.substr(0, dash), command.poolFirst) &&
           ReadNode(range.substr(dash + 1), command.poolLast) &&
           command.poolFirst <= command.poolLast;
}

// Starts from a fresh Command, so pool bounds half read before the failure do not reach the
// caller.
Command Misused(std::string problem) {
    Command command;
    command.kind = CommandKind::Misused;
    command.problem = std::move(problem);
    return command;
}

}  // namespace

Command ReadCommand(int argc, char** argv) {
    std::vector<std::string> args;
    // The program's name is skipped. A null entry becomes an empty word because a std::string
    // cannot be built from a null pointer.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    Command command;
    // Without arguments the kind stays Door and params stay empty.
    if (args.empty()) return command;
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        command.kind = CommandKind::Help;
        return command;
    }
    if (first == "--version") {
        command.kind = CommandKind::Version;
        return command;
    }
    if (first == "attach") {
        if (args.size() != 2 || args[1].empty())
            return Misused("attach takes the console's socket: filtrace attach PATH");
        command.kind = CommandKind::Attach;
        command.attachPath = args[1];
        return command;
    }
    // These words are compared whole, so "node" does not catch "nodes". What follows them is
    // passed on unchecked: `check 5` gives toolArgs holding "5".
    for (auto [word, kind] :
         {std::pair{"records", CommandKind::Records}, std::pair{"node", CommandKind::Node},
          std::pair{"nodes", CommandKind::Nodes}, std::pair{"check", CommandKind::Check}}) {
        if (first != word) continue;
        command.kind = kind;
        command.toolArgs.assign(args.begin() + 1, args.end());
        return command;
    }
    std::string_view pool = "--node-pool";
    // The "=" belongs to the test: "--node-poolX" is not this option and falls through to the
    // door's parameters.
    if (first == pool || first.starts_with(std::string(pool) + "=")) {
        std::string range;
        // Index of the first word left for the door: 1 after --node-pool=1-8, 2 when the range is
        // a word of its own.
        size_t rest = 1;
        if (first == pool) {
            if (args.size() < 2)
                return Misused("--node-pool takes a range: --node-pool FIRST-LAST");
            range = args[1];
            rest = 2;
        } else {
            range = first.substr(pool.size() + 1);
        }
        if (!ReadPool(range, command))
            return Misused("--node-pool " + range + ": expected FIRST-LAST, nodes 1 to 225");
        // The node number is still absent here. `--node-pool 1-4 QUICK` leaves only QUICK, and
        // without it the list is empty.
        command.params.assign(args.begin() + long(rest), args.end());
        return command;
    }
    command.params = args;
    return command;
}

// The text is static, so the caller must not free it. The range 1 to 225 is written out in it and
// has to follow any change of LowestNode or HighestNode.
const char* HelpText() {
    return R"(Usage: filtrace NODE [QUICK]
       filtrace --node-pool FIRST-LAST [QUICK]
       filtrace attach PATH
       filtrace records show FILE | records set FILE FIELD=VALUE...
       filtrace node add N --from M [--driver fossil|uart --port P --rate R]
       filtrace nodes [--watch]
       filtrace check [NODE]
       filtrace --help | --version

Filtrace is a door for the Veldan BBS: it asks the caller for a file name and
lists who uploaded and downloaded that file, from UPLOAD.DAT and DOWNLOAD.DAT.

  NODE                the node to run for, 1 to 225 (CONFIG.NODE in VELDAN)
  QUICK               the BBS's string table is not loaded
  --node-pool A-B     the first node from A to B whose door is not running
  attach PATH         this terminal becomes the sysop's console of the door
                      started with DOS_CONSOLE=unix:PATH; Ctrl-] detaches
  records show FILE   a record file of the BBS field by field (CONFIG.N,
                      VELDOOR.N, SXDOOR.N, NODE.N, UPLOAD.DAT, DOWNLOAD.DAT)
  records set FILE F=V...  changes fields of it (records --help says more)
  nodes [--watch]     every node of the tree: free or busy, its caller, since
                      when, time left, NODE's status, the line, the console;
                      --watch keeps the list live (Enter attaches to a node,
                      h hangs it up, q quits)
  node add N --from M node N's CONFIG, VELDOOR and per-node files made from
                      node M's, its folder NODE<M> moved to NODE<N>
  check [NODE]        what keeps the node (every node) from taking a call,
                      one line each: the file, the field, what to do

One door runs per node: a door started for a node whose door is running ends
at once with exit code 1. The lock is VELDAN's file NODELOCK.NODE.

Settings (environment):
  VELDAN              the BBS's directory of the CONFIG files (C:\VELDAN)
  DOS_DRIVE_A..Z      host directory that the drive letter stands for
  DOS_COM1..8         the caller's line on that port: a device path, fd:N,
                      stdio, tcp:HOST:PORT or ws:HOST:PORT (a browser's
                      WebSocket), each optionally followed by ,telnet,
                      ,utf8 or ,auto (UTF-8 or CP437 as the caller's
                      terminal answers, per call), and ,raw
  DOS_FOSSIL          0: no FOSSIL driver is resident (1, the default: one is)
  DOS_CONSOLE         tty: the sysop's terminal; none: in memory only;
                      unix:PATH: in memory, and filtrace attach PATH shows it
  DOS_KEYBOARD        with none or unix: a file or FIFO of BIOS key bytes
  DOS_SCREEN_DUMP     a file that receives the local screen when the door ends
  FILTRACE_BUSY_TEXT  the file a caller hears when every node is busy (at most
                      4 KB), instead of "All lines are busy"
  DOS_RECORD          a directory: each call is recorded there for replay
                      (asciinema v2, a file named by date and time, 0600)
  FILTRACE_CALL_LOG   the call log, one line appended per call ({node}: the
                      node number); unset: CALLLOG.NODE beside the node's
                      lock; none: no log
  In DOS_CONSOLE, DOS_KEYBOARD, DOS_SCREEN_DUMP, DOS_RECORD and DOS_COM1..8,
  {node} stands for the node number (ws:*:808{node}: a port for each node).

Exit codes:
  0       the call ended, normally or forced (time, carrier, sysop hang-up)
  1       a broken start, no FOSSIL driver, or the node's door is running
  100     the sysop's exit key (Alt-X)
  other   a fatal file or memory error: its DOS error number (2 file not
          found, 3 path not found, 5 access denied, 100 short read, 101
          write failure, 203 out of memory), after a one-line report
)";
}

// Works once per process: after the first call the marks are gone, so a second node number would
// find nothing to replace. FILTRACE_CALL_LOG is not in this list and keeps its mark.
void PutNodeInSettings(int node) {
    constexpr std::string_view Mark = "{node}";
    for (const char* name :
         {"DOS_CONSOLE", "DOS_KEYBOARD", "DOS_SCREEN_DUMP", "DOS_RECORD", "DOS_COM1", "DOS_COM2",
          "DOS_COM3", "DOS_COM4", "DOS_COM5", "DOS_COM6", "DOS_COM7", "DOS_COM8"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        // A copy, because setenv below may invalidate the pointer that getenv gave.
        std::string text = value;
        size_t at = text.find(Mark);
        if (at == std::string::npos) continue;
        // Replaces every mark: for node 3, ws:*:808{node} becomes ws:*:8083. The search resumes at
        // the digits just put in, which hold no brace, so the loop ends.
        for (; at != std::string::npos; at = text.find(Mark, at))
            text.replace(at, Mark.size(), std::to_string(node));
        setenv(name, text.c_str(), 1);
    }
}
