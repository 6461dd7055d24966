// The program's own command line, read before the machine starts: help,
// version, the attach client, a node taken from a pool, or the door's DOS
// command line as the BBS gives it.
#pragma once

#include <string>
#include <vector>

constexpr const char* FiltraceVersion = "1.0";

enum class CommandKind {
    Door,     // the door for a node: NODE [QUICK] or --node-pool FIRST-LAST [QUICK]
    Help,     // --help
    Version,  // --version
    Attach,   // attach PATH
    Records,  // records show|set ...: the BBS's record files
    Nodes,    // nodes [--watch]: every node, free or busy
    Node,     // node add ...: a node made from another
    Check,    // check [NODE]: the tree as the door would read it
    Misused,  // one of the above with a missing or bad argument
};

struct Command {
    CommandKind kind = CommandKind::Door;
    // The door's parameters after the program's name; with a pool the node
    // number is put in front of them once a node is taken.
    std::vector<std::string> params;
    int poolFirst = 0, poolLast = 0;  // 0: no pool
    std::string attachPath;
    std::vector<std::string> toolArgs;  // Records, Node, Check: the words after the first
    std::string problem;                // Misused: what is wrong, for the sysop
};

// Anything that is none of the program's own forms is the door's DOS command
// line, so that a bad node number gets the door's own start-up screen.
Command ReadCommand(int argc, char** argv);

// Usage, the settings the machine reads, the exit codes.
const char* HelpText();

// DOS_CONSOLE, DOS_SCREEN_DUMP and DOS_KEYBOARD with "{node}" replaced by the
// node number, so that each node of a pool has its own console and dump.
void PutNodeInSettings(int node);
