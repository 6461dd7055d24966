// What the parts of the end-to-end harness share among themselves.
#pragma once

#include <string>

namespace e2e::internal {

// The path of a program: as given when it holds a slash, else found on PATH;
// empty when there is none.
std::string FindProgram(const std::string& name);
// The name of an environment entry NAME=value.
std::string KeyOf(const std::string& entry);
void CloseFd(int& fd);

}  // namespace e2e::internal
