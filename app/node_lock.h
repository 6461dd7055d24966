// One door per node: a lock on the file NODELOCK.<node> in the VELDAN
// directory, so that every door on one BBS tree sees it. The lock is the
// kernel's (flock) and goes with the process, so a killed door leaves none.
#pragma once

#include <string>

enum class NodeLockResult {
    Taken,    // held until the program ends
    Skipped,  // no BBS directory or CONFIG file: start-up reports that itself
    Busy,     // the node's door is running
    Failed,   // the lock file cannot be opened
};

// The host path of VELDAN's file STEM.<node>, beside the node's lock; empty
// when VELDAN does not resolve.
std::string NodeFileBesideLock(const std::string& stem, int node);

// Takes the lock of the node; message says why for Busy and Failed.
NodeLockResult LockNode(int node, std::string& message);
// Takes the lock of the first node from first to last that has a CONFIG file
// and whose door is not running, and gives that node; 0 with the message
// when every such node is busy or a lock fails. A range without any CONFIG
// file gives first unlocked, for start-up to report.
// busy tells that every node was busy (not a lock that failed).
int LockFreeNode(int first, int last, std::string& message, bool& busy);
