// DOS paths on the host: drive letters through DOS_DRIVE_<L>, backslashes as
// separators, and case-blind names on a case-sensitive file system.
#include <dirent.h>
#include <fcntl.h>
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

void AppendName(std::string& path, std::string_view name) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
}

// Finds the host name of one component inside dir: the exact name when it
// exists, else the first case-blind match in byte order (so that two names
// differing only in case always resolve the same way). An empty result with
// error 0 means "no such name here". exactMissing: the caller has just seen
// the exact name fail.
int FindComponent(const std::string& dir, std::string_view name, std::string& found,
                  struct stat& st, bool& exactFound, bool exactMissing = false) {
    exactFound = false;
    if (!exactMissing) {
        std::string exact = dir;
        AppendName(exact, name);
        exactFound = stat(exact.c_str(), &st) == 0;
        if (exactFound) {
            found = std::string(name);
            return ErrNone;
        }
    }
    found.clear();
    // The entries straight into a buffer on the stack: a directory stream
    // would take a status and a heap block of its own for each scan.
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (d < 0) return (errno == EACCES || errno == EPERM) ? ErrAccessDenied : ErrPathNotFound;
    alignas(dirent64) char entries[4096];
    ssize_t n;
    while ((n = getdents64(d, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(entries + at);
            at += e->d_reclen;
            std::string_view entry = e->d_name;
            if (entry == "." || entry == "..") continue;
            if (SameNameBlind(entry, name) && (found.empty() || entry < found)) found = entry;
        }
    }
    close(d);
    return ErrNone;
}

// Where a DOS path starts on the host: a drive's directory, the host root,
// or the current directory (relative: its host names come first, so that
// ".." can climb above it as under DOS); then the DOS names.
struct PathStart {
    std::string root;
    std::string cwd;
    std::string_view rest;
};

int Start(std::string_view dosPath, PathStart& start) {
    std::string_view rest = dosPath;
    if (rest.size() >= 2 && rest[1] == ':' && AsciiUpper(rest[0]) >= 'A' &&
        AsciiUpper(rest[0]) <= 'Z') {
        char var[] = "DOS_DRIVE_?";
        var[sizeof var - 2] = AsciiUpper(rest[0]);
        const char* dir = std::getenv(var);
        if (dir == nullptr || *dir == 0) return ErrPathNotFound;
        start.root = dir;
        rest.remove_prefix(2);
    } else if (!rest.empty() && rest[0] == '/') {
        start.root.assign(1, '/');
    } else if (!rest.empty() && rest[0] == '\\') {
        const char* dir = std::getenv("DOS_DRIVE_C");
        if (dir == nullptr || *dir == 0) return ErrPathNotFound;
        start.root = dir;
    } else {
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return ErrPathNotFound;
        start.root.assign(1, '/');
        start.cwd = cwd;
        std::free(cwd);
    }
    start.rest = rest;
    return ErrNone;
}

// Calls each(name) for the names between separators.
template <typename Each>
void ForNames(std::string_view text, Each each) {
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && !IsSeparator(text[j]))
            ++j;
        if (j > i) each(text.substr(i, j - i));
        i = j + 1;
    }
}

std::string Joined(const std::string& root, const std::vector<std::string>& parts) {
    std::string out = root;
    for (const std::string& p : parts)
        AppendName(out, p);
    return out;
}

int Walk(const PathStart& start, std::string& hostPath, internal::FinalName& final,
         struct stat& st);

// The last name of a path whose directory was found: the walk's last step.
// Given the path's start, a directory that does not open takes the walk.
int FindLast(const std::string& dir, std::string_view name, std::string& hostPath,
             internal::FinalName& final, struct stat& st, bool exactMissing,
             const PathStart* start = nullptr) {
    std::string found;
    bool exactFound = false;
    int err = FindComponent(dir, name, found, st, exactFound, exactMissing);
    if (err != ErrNone && start != nullptr) return Walk(*start, hostPath, final, st);
    // The final name need not exist (create), but its directory must.
    if (err == ErrPathNotFound) return err;
    if (err == ErrNone)
        final = exactFound
                    ? internal::FinalName::Found
                    : (found.empty() ? internal::FinalName::Missing : internal::FinalName::Unknown);
    hostPath = dir;
    AppendName(hostPath, found.empty() ? name : std::string_view(found));
    return ErrNone;
}

// The long way: each name looked up in turn, "." and ".." as DOS takes them.
int Walk(const PathStart& start, std::string& hostPath, internal::FinalName& final,
         struct stat& st) {
    std::vector<std::string> parts;  // resolved host names below root
    std::vector<std::string_view> wanted;
    ForNames(start.cwd, [&](std::string_view name) { parts.emplace_back(name); });
    ForNames(start.rest, [&](std::string_view name) { wanted.push_back(name); });
    for (size_t i = 0; i < wanted.size(); ++i) {
        std::string_view name = wanted[i];
        if (name == ".") continue;
        if (name == "..") {
            // Stops at the drive's root, as DOS's does.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        std::string dir = Joined(start.root, parts);
        if (i + 1 == wanted.size()) return FindLast(dir, name, hostPath, final, st, false);
        std::string found;
        bool exactFound = false;
        int err = FindComponent(dir, name, found, st, exactFound);
        if (err != ErrNone) return err == ErrAccessDenied ? err : ErrPathNotFound;
        if (found.empty()) return ErrPathNotFound;
        parts.push_back(found);
    }
    hostPath = Joined(start.root, parts);
    return ErrNone;
}

// The short way, for a path whose names all exist as written (the usual
// case): one status of the whole path says what the walk would find at every
// step, the exact name being its first choice. A final name that is missing
// below directories as written takes only the last step (its scan). Anything
// else, and "." or "..", takes the walk. Each lookup of a path costs
// microseconds.
int MapStart(const PathStart& start, std::string& hostPath, internal::FinalName& final,
             struct stat& st) {
    std::string exact = start.root;
    ForNames(start.cwd, [&](std::string_view name) { AppendName(exact, name); });
    size_t names = 0, dirLength = 0;
    std::string_view last;
    bool plain = true;
    ForNames(start.rest, [&](std::string_view name) {
        plain = plain && name != "." && name != "..";
        dirLength = exact.size();
        AppendName(exact, name);
        last = name;
        ++names;
    });
    if (!plain || names == 0) return Walk(start, hostPath, final, st);
    if (stat(exact.c_str(), &st) == 0) {
        final = internal::FinalName::Found;
        hostPath = std::move(exact);
        return ErrNone;
    }
    if (errno != ENOENT) return Walk(start, hostPath, final, st);
    // The directory as written opens for the scan only when the walk would
    // have found each of its names as written.
    std::string dir = exact.substr(0, dirLength);
    return FindLast(dir, last, hostPath, final, st, true, names > 1 ? &start : nullptr);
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
    PathStart start;
    if (int err = Start(dosPath, start)) return err;
    return MapStart(start, hostPath, final, st);
}

int internal::WalkPath(std::string_view dosPath, std::string& hostPath, FinalName& final,
                       struct stat& st) {
    final = FinalName::Unknown;
    PathStart start;
    if (int err = Start(dosPath, start)) return err;
    return Walk(start, hostPath, final, st);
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
