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

std::string Join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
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
        std::string exact = Join(dir, name);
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

// A DOS path taken apart: the host directory it starts from, the host names
// below that which need no lookup (the current directory's), and the names
// still to find.
struct SplitPath {
    std::string root;
    std::vector<std::string> parts;
    std::vector<std::string> wanted;
};

void SplitNames(std::string_view text, std::vector<std::string>& into) {
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && !IsSeparator(text[j]))
            ++j;
        if (j > i) into.emplace_back(text.substr(i, j - i));
        i = j + 1;
    }
}

int Split(std::string_view dosPath, SplitPath& path) {
    std::string_view rest = dosPath;
    if (rest.size() >= 2 && rest[1] == ':' && AsciiUpper(rest[0]) >= 'A' &&
        AsciiUpper(rest[0]) <= 'Z') {
        std::string var = "DOS_DRIVE_";
        var += AsciiUpper(rest[0]);
        const char* dir = std::getenv(var.c_str());
        if (dir == nullptr || *dir == 0) return ErrPathNotFound;
        path.root = dir;
        rest.remove_prefix(2);
    } else if (!rest.empty() && rest[0] == '/') {
        path.root.assign(1, '/');
    } else if (!rest.empty() && rest[0] == '\\') {
        const char* dir = std::getenv("DOS_DRIVE_C");
        if (dir == nullptr || *dir == 0) return ErrPathNotFound;
        path.root = dir;
    } else {
        // Relative to the current directory: start from its host components so
        // that ".." can climb above it as under DOS.
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return ErrPathNotFound;
        path.root.assign(1, '/');
        SplitNames(cwd, path.parts);
        std::free(cwd);
    }
    SplitNames(rest, path.wanted);
    return ErrNone;
}

std::string Joined(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::string out = root;
    for (size_t i = 0; i < count; ++i)
        out = Join(out, parts[i]);
    return out;
}

// The last name of a path whose directory was found: what the walk's last
// step gives.
int FindLast(const std::string& dir, const std::string& name, std::vector<std::string>& parts,
             internal::FinalName& final, struct stat& st, bool exactMissing) {
    std::string found;
    bool exactFound = false;
    int err = FindComponent(dir, name, found, st, exactFound, exactMissing);
    // The final name need not exist (create), but its directory must.
    if (err == ErrPathNotFound) return err;
    if (err == ErrNone)
        final = exactFound
                    ? internal::FinalName::Found
                    : (found.empty() ? internal::FinalName::Missing : internal::FinalName::Unknown);
    parts.push_back(found.empty() ? name : found);
    return ErrNone;
}

// The long way: each name looked up in turn, "." and ".." as DOS takes them.
int Walk(SplitPath& path, std::string& hostPath, internal::FinalName& final, struct stat& st) {
    std::vector<std::string>& parts = path.parts;
    const std::vector<std::string>& wanted = path.wanted;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const std::string& name = wanted[i];
        if (name == ".") continue;
        if (name == "..") {
            // Stops at the drive's root, as DOS's does.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        std::string dir = Joined(path.root, parts, parts.size());
        if (i + 1 == wanted.size()) {
            if (int err = FindLast(dir, name, parts, final, st, false)) return err;
        } else {
            std::string found;
            bool exactFound = false;
            int err = FindComponent(dir, name, found, st, exactFound);
            if (err != ErrNone) return err == ErrAccessDenied ? err : ErrPathNotFound;
            if (found.empty()) return ErrPathNotFound;
            parts.push_back(found);
        }
    }
    hostPath = Joined(path.root, parts, parts.size());
    return ErrNone;
}

// The short way, for a path whose names all exist as written (the usual
// case): one status of the whole path says what the walk would find at every
// step, the exact name being its first choice. A final name that is missing
// below directories as written takes only the last step. Anything else, and
// "." or "..", takes the walk. Each lookup of a path costs microseconds.
int MapSplit(SplitPath& path, std::string& hostPath, internal::FinalName& final, struct stat& st) {
    const std::vector<std::string>& wanted = path.wanted;
    bool plain = !wanted.empty();
    for (const std::string& name : wanted)
        plain = plain && name != "." && name != "..";
    if (!plain) return Walk(path, hostPath, final, st);
    std::vector<std::string> all = path.parts;
    all.insert(all.end(), wanted.begin(), wanted.end());
    std::string exact = Joined(path.root, all, all.size());
    if (stat(exact.c_str(), &st) == 0) {
        final = internal::FinalName::Found;
        hostPath = std::move(exact);
        return ErrNone;
    }
    if (errno != ENOENT) return Walk(path, hostPath, final, st);
    all.pop_back();
    std::string dir = Joined(path.root, all, all.size());
    if (wanted.size() > 1) {
        struct stat dirSt;
        if (stat(dir.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode))
            return Walk(path, hostPath, final, st);
    }
    if (int err = FindLast(dir, wanted.back(), all, final, st, true)) return err;
    hostPath = Joined(path.root, all, all.size());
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
    SplitPath path;
    if (int err = Split(dosPath, path)) return err;
    return MapSplit(path, hostPath, final, st);
}

int internal::WalkPath(std::string_view dosPath, std::string& hostPath, FinalName& final,
                       struct stat& st) {
    final = FinalName::Unknown;
    SplitPath path;
    if (int err = Split(dosPath, path)) return err;
    return Walk(path, hostPath, final, st);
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
