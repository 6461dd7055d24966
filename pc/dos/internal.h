// Pieces shared by the files of the DOS layer, not offered to the kit.
#pragma once

#include <string>
#include <string_view>

struct stat;

namespace dos::internal {

// What MapPath learnt of the final name on its way: the host file's status
// when the name was found as written, or that nothing of that name is there.
enum class FinalName { Unknown, Found, Missing };
int MapPath(std::string_view dosPath, std::string& hostPath, FinalName& final, struct stat& st);
// MapPath's long way, name by name, which its short way must agree with.
int WalkPath(std::string_view dosPath, std::string& hostPath, FinalName& final, struct stat& st);

// DOS error number of a failed open or create.
int OpenError(int err);

// Makes ReplaceFile name its replacement from the start, as on a file
// system without files that have no name (for the tests of that way).
void UseNamedReplacements(bool on);

void ResetFiles();
void ResetMemory();
void ResetEnvironment();
void ResetExit();

}  // namespace dos::internal
