/*
 * Turns one environment setting into a node's log path: /var/log/calls.{node} becomes
 * /var/log/calls.12 for node 12, and the fallback is a file beside the lock.
 */
#include "app/call_log.h"

#include <cstdlib>

#include "app/node_lock.h"

std::string CallLogPath(int node) {
    const char* set = std::getenv("FILTRACE_CALL_LOG");
    std::string path = set != nullptr ? set : "";
    if (path.empty()) return NodeFileBesideLock("CALLLOG", node);
    if (path == "none") return {};
    constexpr std::string_view Mark = "{node}";
    for (size_t at = path.find(Mark); at != std::string::npos; at = path.find(Mark, at))
        path.replace(at, Mark.size(), std::to_string(node));
    return path;
}
