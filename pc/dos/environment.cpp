// The environment and the command line as the run time gave them.
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/internal.h"

namespace dos {
namespace {

std::string programPath;
// The arguments without the program, so ParamStr(1) is element 0.
std::vector<std::string> params;

}  // namespace

std::string GetEnv(std::string_view name) {
    // The copy supplies the ending zero that getenv needs and a string_view may lack. An unset
    // variable and an empty one both come back empty.
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string() : std::string(value);
}

void SetCommandLine(int argc, char** argv) {
    // An argc of 0 or a null argv[0] gives an empty path.
    programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    params.clear();
    for (int i = 1; i < argc; ++i)
        params.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

int ParamCount() {
    return int(params.size());
}

std::string ParamStr(int n) {
    if (n == 0) return programPath;
    if (n < 1 || n > ParamCount()) return {};
    return params[size_t(n - 1)];
}

namespace internal {

void ResetEnvironment() {
    programPath.clear();
    params.clear();
}

}  // namespace internal
}  // namespace dos
