// `filtrace check [NODE]`: the BBS tree read as the door would read it for
// a node (every node with a CONFIG when none is named), each problem on one
// line with the file, the field and what to do.
#pragma once

#include <string>
#include <vector>

struct CheckProblem {
    std::string file;    // DOS path (and host path), or the setting
    std::string field;   // the record's field, a line of a text file, or empty
    std::string what;    // what is wrong and what to do
    bool blocks = true;  // the node cannot take a call until it is mended
};

// The problems of one node's tree, besides those of the environment.
std::vector<CheckProblem> CheckNode(int node);

// `filtrace check ...` with the words after "check": 0 when every node
// checked can take a call.
int CheckCommand(const std::vector<std::string>& args);
