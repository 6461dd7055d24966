// DOS paths on the host: drive letters through DOS_DRIVE_<L>, backslashes as
// separators, and case-blind names on a case-sensitive file system.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/internal.h"

namespace dos {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool SameNameBlind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

std::string Join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// Finds the host name of one component inside dir: the exact name when it
// exists, else the first case-blind match in byte order (so that two names
// differing only in case always resolve the same way). An empty result with
// error 0 means "no such name here".
int FindComponent(const std::string& dir, std::string_view name, std::string& found,
                  struct stat& st, bool& exactFound) {
    std::string exact = Join(dir, name);
    exactFound = stat(exact.c_str(), &st) == 0;
    if (exactFound) {
        found = std::string(name);
        return ErrNone;
    }
    found.clear();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return (errno == EACCES || errno == EPERM) ? ErrAccessDenied : ErrPathNotFound;
    while (dirent* e = readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (SameNameBlind(entry, name) && (found.empty() || entry < found)) found = entry;
    }
    closedir(d);
    return ErrNone;
}

}  // namespace

int MapPath(std::string_view dosPath, std::string& hostPath) {
    internal::FinalName final;
    struct stat st;
    return internal::MapPath(dosPath, hostPath, final, st);
}

int internal::MapPath(std::string_view dosPath, std::string& hostPath, FinalName& final,
                      struct stat& st) {
    final = FinalName::Unknown;
    std::string root;
    std::vector<std::string> parts;  // resolved host names below root
    std::string_view rest = dosPath;

    auto split = [](std::string_view text, std::vector<std::string>& into) {
        size_t i = 0;
        while (i < text.size()) {
            size_t j = i;
            while (j < text.size() && !IsSeparator(text[j]))
                ++j;
            if (j > i) into.emplace_back(text.substr(i, j - i));
            i = j + 1;
        }
    };

    std::vector<std::string> wanted;
    if (rest.size() >= 2 && rest[1] == ':' && AsciiUpper(rest[0]) >= 'A' &&
        AsciiUpper(rest[0]) <= 'Z') {
        std::string var = "DOS_DRIVE_";
        var += AsciiUpper(rest[0]);
        const char* dir = std::getenv(var.c_str());
        if (dir == nullptr || *dir == 0) return ErrPathNotFound;
        root = dir;
        rest.remove_prefix(2);
    } else if (!rest.empty() && rest[0] == '/') {
        root.assign(1, '/');
    } else if (!rest.empty() && rest[0] == '\\') {
        const char* dir = std::getenv("DOS_DRIVE_C");
        if (dir == nullptr || *dir == 0) return ErrPathNotFound;
        root = dir;
    } else {
        // Relative to the current directory: start from its host components so
        // that ".." can climb above it as under DOS.
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return ErrPathNotFound;
        root.assign(1, '/');
        split(cwd, parts);
        std::free(cwd);
    }
    split(rest, wanted);

    for (size_t i = 0; i < wanted.size(); ++i) {
        const std::string& name = wanted[i];
        if (name == ".") continue;
        if (name == "..") {
            // Stops at the drive's root, as DOS's does.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        std::string dir = root;
        for (const auto& p : parts)
            dir = Join(dir, p);
        bool last = i + 1 == wanted.size();
        std::string found;
        bool exactFound = false;
        int err = FindComponent(dir, name, found, st, exactFound);
        if (last) {
            // The final name need not exist (create), but its directory must.
            if (err == ErrPathNotFound) return err;
            if (err == ErrNone)
                final = exactFound ? FinalName::Found
                                   : (found.empty() ? FinalName::Missing : FinalName::Unknown);
            parts.push_back(found.empty() ? name : found);
        } else {
            if (err != ErrNone) return err == ErrAccessDenied ? err : ErrPathNotFound;
            if (found.empty()) return ErrPathNotFound;
            parts.push_back(found);
        }
    }
    hostPath = root;
    for (const auto& p : parts)
        hostPath = Join(hostPath, p);
    return ErrNone;
}

bool FindFile(std::string_view dosPath) {
    std::string host;
    internal::FinalName final;
    struct stat st;
    if (internal::MapPath(dosPath, host, final, st) != ErrNone) return false;
    if (final == internal::FinalName::Missing) return false;
    // The status MapPath took serves: each lookup of a path costs microseconds.
    if (final == internal::FinalName::Unknown && stat(host.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

}  // namespace dos
