// Times the door's scan of a large transfer log against grep on the same file.
//
//   scan_bench [--dir DIR] [--records N] [--door PATH] [--keep]
//
// Builds a BBS tree in DIR (a new temporary directory by default) whose
// DOWNLOAD.DAT holds N records (7,000,000 by default, about 1 GB), every
// 100,000th of them a transfer of the file searched for. It reads the log once
// so that the page cache is warm, then runs, best of three each:
//   - the door itself (local node, keys from a file, started with QUICK, so
//     without its string table) with one query for that file, and a run with
//     an empty answer that shows what start-up costs;
//   - LC_ALL=C grep -c -F NAME LOG (the C locale: grep's fastest and the fair
//     one for bytes that are no text).
// It prints the times, their ratio and the door's peak memory (ru_maxrss),
// and fails when the door's count of downloads is not the one the log holds
// or grep's count differs from the door's.
// Target: the door's query run takes at most half of grep's time, in less
// than 16 MB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef FILTRACE_BINARY
#define FILTRACE_BINARY "filtrace"
#endif

namespace fs = std::filesystem;

namespace {

constexpr size_t RecordSize = 151;
constexpr size_t MatchEvery = 100000;
constexpr const char* Wanted = "NEEDLE96.ZIP";

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "scan_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void PutText(uint8_t* r, size_t offset, size_t capacity, const std::string& text) {
    size_t n = std::min(text.size(), capacity);
    r[offset] = static_cast<uint8_t>(n);
    std::memcpy(r + offset + 1, text.data(), n);
}

void PutLe(uint8_t* r, size_t offset, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        r[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("write " + path.string());
}

// A local node whose DataDir holds the big log; the caller's screen has 24
// lines, so the report pauses now and then as it would for a real caller.
void WriteTree(const fs::path& root) {
    fs::create_directories(root / "VELDAN" / "DATA");
    Bytes config(10000, 0);
    PutText(config.data(), 174, 426, "C:\\VELDAN");
    PutText(config.data(), 723, 121, "C:\\VELDAN\\DATA");
    config[5317] = 1;  // 25 rows
    WriteFile(root / "VELDAN" / "CONFIG.1", config);
    Bytes door(1453, 0);
    PutText(door.data(), 0, 30, "Bench Caller");
    door[210] = 24;
    PutLe(door.data(), 368, 3600, 4);
    // Logged on now with an hour left, so the time watch lets the query run.
    std::time_t now = std::time(nullptr);
    char logon[9];
    std::strftime(logon, sizeof logon, "%H:%M:%S", std::localtime(&now));
    PutText(door.data(), 675, 8, logon);
    PutText(door.data(), 761, 3, "ANS");
    door[757] = 1;  // capture on: the bench reads the summary from VELCAP.1
    door[1118] = 1;
    WriteFile(root / "VELDAN" / "VELDOOR.1", door);
}

void WriteLog(const fs::path& path, size_t records) {
    const char* names[] = {"README.TXT",   "NEWFILES.TXT", "BBSLIST.ZIP", "STARFALL.ZIP",
                           "CHESS22.ZIP",  "DISKTOOL.ZIP", "RECIPES.ZIP", "ASTRO96.ZIP",
                           "NEEDLE95.ZIP", "NEEDLE96.ARJ", "HAMLOG.ZIP",  "ORBITS3.ZIP"};
    const char* users[] = {"Ada Whitlock", "Marten Holloway", "Cora Dunmore",
                           "Stig Garrow",  "Lotte Pellham",   "Ivo Northcote"};
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("create " + path.string());
    constexpr size_t Chunk = 4096;
    Bytes block(Chunk * RecordSize);
    uint32_t seed = 12345;
    for (size_t done = 0; done < records;) {
        size_t n = std::min(Chunk, records - done);
        std::fill(block.begin(), block.end(), 0);
        for (size_t k = 0; k < n; ++k, ++done) {
            uint8_t* r = &block[k * RecordSize];
            seed = seed * 1103515245u + 12345u;
            uint32_t conf = (seed >> 16) % 9;
            std::string file =
                done % MatchEvery == MatchEvery / 2 ? Wanted : names[(seed >> 8) % 12];
            PutText(r, 0, 60, "C:\\VELDAN\\FILES\\CONF" + std::to_string(conf) + "\\" + file);
            PutText(r, 61, 8, "04-12-96");
            PutText(r, 70, 8, "13:45:10");
            PutText(r, 79, 30, users[(seed >> 4) % 6]);
            PutText(r, 110, 30, "Harrow Bay");
            PutLe(r, 141, conf, 4);
            PutLe(r, 149, 1000 + (seed >> 20) % 2300, 2);
        }
        const uint8_t* p = block.data();
        size_t left = n * RecordSize;
        while (left > 0) {
            ssize_t w = write(fd, p, left);
            if (w < 0) Fail("write " + path.string());
            p += w;
            left -= static_cast<size_t>(w);
        }
    }
    close(fd);
}

void ReadOnce(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) Fail("open " + path.string());
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

struct Run {
    double seconds;
    long maxRssKb;
    int status;
};

// Runs argv with the environment additions, stdin from /dev/null, stdout to
// the file given (or /dev/null).
Run Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const fs::path& cwd, const fs::path& out) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(o, 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) Fail("wait");
    auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss, status};
}

// The door must end with 0; grep's 1 (nothing found) still counts as a run.
Run Best(int times, const std::vector<std::string>& args, const std::vector<std::string>& env,
         const fs::path& cwd, const fs::path& out = {}, int worstStatus = 0) {
    Run best{1e9, 0, 0};
    for (int i = 0; i < times; ++i) {
        Run r = Spawn(args, env, cwd, out);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) > worstStatus) {
            std::fprintf(stderr, "scan_bench: %s ended with status %d\n", args[0].c_str(),
                         r.status);
            std::exit(1);
        }
        best.maxRssKb = std::max(best.maxRssKb, r.maxRssKb);
        if (r.seconds < best.seconds) best = {r.seconds, best.maxRssKb, r.status};
    }
    return best;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    size_t records = 7000000;
    std::string door = FILTRACE_BINARY;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--records" && i + 1 < argc) {
            records = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--door" && i + 1 < argc) {
            door = argv[++i];
        } else if (a == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: scan_bench [--dir DIR] [--records N] [--door PATH] [--keep]\n");
            return 2;
        }
    }
    bool ownDir = dir.empty();
    if (ownDir) {
        std::string pattern = (fs::temp_directory_path() / "scan_bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) Fail("mkdtemp");
        dir = pattern;
    }
    dir = fs::absolute(dir);

    WriteTree(dir);
    const fs::path log = dir / "VELDAN" / "DATA" / "DOWNLOAD.DAT";
    std::printf("writing %zu records (%.2f GB) to %s\n", records,
                static_cast<double>(records * RecordSize) / 1e9, log.c_str());
    WriteLog(log, records);
    ReadOnce(log);

    const fs::path keys = dir / "keys";
    const fs::path emptyKeys = dir / "empty-keys";
    WriteFile(keys, [] {
        std::string k = std::string(Wanted) + "\r" + std::string(20, '\r');
        return Bytes(k.begin(), k.end());
    }());
    WriteFile(emptyKeys, Bytes{'\r'});
    const fs::path capture = dir / "VELDAN" / "DATA" / "VELCAP.1";
    std::vector<std::string> env = {"VELDAN=C:\\VELDAN", "DOS_DRIVE_C=" + dir.string(),
                                    "DOS_CONSOLE=none", "DOS_FOSSIL=0"};
    std::vector<std::string> queryEnv = env, emptyEnv = env;
    queryEnv.push_back("DOS_KEYBOARD=" + keys.string());
    emptyEnv.push_back("DOS_KEYBOARD=" + emptyKeys.string());

    fs::remove(capture);
    Run query = Best(3, {door, "1", "QUICK"}, queryEnv, dir);
    std::string captured = Slurp(capture);
    Run startup = Best(3, {door, "1", "QUICK"}, emptyEnv, dir);
    fs::path grepOut = dir / "grep.out";
    Run grep = Best(3, {"grep", "-c", "-F", Wanted, log.string()}, {"LC_ALL=C"}, dir, grepOut, 1);

    size_t expected = (records + MatchEvery / 2) / MatchEvery;
    const std::string summary = "has been Downloaded [";
    size_t at = captured.find(summary);
    long doorCount = at == std::string::npos
                         ? -1
                         : std::strtol(captured.c_str() + at + summary.size(), nullptr, 10);
    long grepCount = std::strtol(Slurp(grepOut).c_str(), nullptr, 10);
    bool right = doorCount == long(expected) && grepCount == doorCount;
    std::printf(
        "door query run:   %.3f s, started with QUICK (start-up and empty query alone: "
        "%.3f s); count %ld%s\n",
        query.seconds, startup.seconds, doorCount,
        doorCount == long(expected) ? "" : "  [not the log's count!]");
    std::printf("grep -c -F:       %.3f s, LC_ALL=C; count %ld%s\n", grep.seconds, grepCount,
                grepCount == doorCount ? "" : "  [differs from the door's!]");
    std::printf("ratio door/grep:  %.3f (target at most 0.5)\n", query.seconds / grep.seconds);
    std::printf("door peak memory: %.1f MB (ru_maxrss; target below 16 MB)\n",
                static_cast<double>(query.maxRssKb) / 1024.0);

    if (ownDir && !keep) fs::remove_all(dir);
    return right ? 0 : 1;
}
