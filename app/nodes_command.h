// `filtrace nodes [--watch]`: every node of the tree, free or busy, with
// the running call's caller, start, time left, line and console.
#pragma once

#include <ctime>
#include <string>
#include <vector>

struct NodeState {
    int node = 0;
    bool busy = false;
    int pid = 0;  // the door that holds the node's lock
    std::string caller;
    time_t since = 0;      // the call's start; 0 unknown
    int minutesLeft = -1;  // -1 unknown
    std::string status;    // NODE.<node>'s last status and activity
    std::string line;      // the running call's line, else the node's CONFIG
    std::string console;   // the console's socket while the call lasts
};

// Every node from 1 to 225 with a CONFIG file; false with the problem when
// the tree cannot be read.
bool ReadNodes(std::vector<NodeState>& nodes, std::string& problem);
// Whether the door pid still holds the node's lock.
bool NodeHeldBy(int node, int pid);
// The list's column names and a node's row, as printed and watched.
std::string NodesHeader();
std::string NodeRow(const NodeState& node, time_t now);
// The node's line, door and console in full, for the watch's foot.
std::string NodeDetail(const NodeState& node);

// `filtrace nodes ...` with the words after "nodes"; the exit code.
int NodesCommand(const std::vector<std::string>& args);
