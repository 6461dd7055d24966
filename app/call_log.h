// Where the host keeps the record of a node's calls.
#pragma once

#include <string>

// FILTRACE_CALL_LOG with {node} as the node's number; CALLLOG.<node> beside
// the node's lock when unset or empty; no log (empty) for "none".
std::string CallLogPath(int node);
