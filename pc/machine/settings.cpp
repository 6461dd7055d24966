// The machine's settings checked before it starts: each DOS_* variable of
// the environment read as the part that uses it reads it, without opening
// anything, so that a misspelt value is refused with its name instead of
// changing what the door does in silence.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/line/line.h"
#include "pc/machine/machine.h"

extern char** environ;

namespace machine {
namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a file would be made in; "." for a bare name.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file the machine makes: its folder must be there. A path still holding
// {node} waits for the node's number and is not looked at.
bool CheckFolder(const std::string& name, const std::string& value, const std::string& path,
                 std::vector<SettingProblem>& problems) {
    if (path.find("{node}") != std::string::npos) return true;
    std::string folder = FolderOf(path);
    if (IsFolder(folder)) return true;
    problems.push_back({name, value, "the folder " + folder + " is not there", false});
    return false;
}

void CheckOne(const std::string& name, const std::string& value,
              std::vector<SettingProblem>& problems) {
    if (name.size() == 11 && name.starts_with("DOS_DRIVE_") && name[10] >= 'A' && name[10] <= 'Z') {
        if (!value.empty() && !IsFolder(value))
            problems.push_back({name, value,
                                "no such folder on the host: expected the host "
                                "folder that drive " +
                                    name.substr(10) + ": stands for",
                                false});
        return;
    }
    if (name.size() == 8 && name.starts_with("DOS_COM") && name[7] >= '1' && name[7] <= '8') {
        // A {node} still there is read as a node's number would stand.
        std::string name1 = value;
        for (size_t at; (at = name1.find("{node}")) != std::string::npos;)
            name1.replace(at, 6, "1");
        host::LineName line;
        std::string error;
        if (!value.empty() && !host::ReadLineName(name1, line, error))
            problems.push_back({name, value, error, false});
        return;
    }
    if (name == "DOS_FOSSIL") {
        if (!value.empty() && value != "0" && value != "1")
            problems.push_back({name, value,
                                "expected 0 (no FOSSIL driver is resident) or 1 (one is, as "
                                "when DOS_FOSSIL is not set)",
                                false});
        return;
    }
    if (name == "DOS_CONSOLE") {
        if (value.starts_with("unix:")) {
            if (value.size() == 5)
                problems.push_back(
                    {name, value, "unix: needs the socket's path: unix:PATH", false});
            else
                CheckFolder(name, value, value.substr(5), problems);
        } else if (!value.empty() && value != "tty" && value != "none") {
            problems.push_back({name, value,
                                "expected tty (the sysop's terminal), none (in memory only) or "
                                "unix:PATH (in memory, for filtrace attach PATH)",
                                false});
        }
        return;
    }
    if (name == "DOS_KEYBOARD") {
        if (!value.empty() && value.find("{node}") == std::string::npos &&
            access(value.c_str(), F_OK) != 0)
            problems.push_back({name, value,
                                "no such file or FIFO: expected a file or FIFO of BIOS key bytes",
                                false});
        return;
    }
    if (name == "DOS_RECORD") {
        // A folder, made when missing.
        struct stat st {};
        if (!value.empty() && stat(value.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            problems.push_back({name, value,
                                "is there but no folder: expected the folder of the recordings",
                                false});
        return;
    }
    if (name == "DOS_SCREEN_DUMP") {
        if (!value.empty()) CheckFolder(name, value, value, problems);
        return;
    }
    problems.push_back(
        {name, value, "is no setting of the door: it reads " + std::string(KnownSettings), true});
}

}  // namespace

std::string LineProblem(const std::string& value, bool onHost) {
    host::LineName line;
    std::string error;
    if (!host::ReadLineName(value, line, error)) return error;
    if (onHost && line.kind == host::LineName::Kind::Device && access(line.base.c_str(), F_OK) != 0)
        return line.base + ": no such device on the host: name the serial device or pty";
    return {};
}

std::string LineForms() {
    return host::LineNameForms;
}

std::string SettingProblem::Text() const {
    if (unknown) return name + " " + problem;
    return name + "=" + value + ": " + problem;
}

std::vector<SettingProblem> CheckSettings() {
    std::vector<SettingProblem> problems;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text = *entry;
        if (!text.starts_with("DOS_")) continue;
        size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        CheckOne(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)), problems);
    }
    return problems;
}

}  // namespace machine
