// The door as a child process, for the end-to-end tests.
#include "tests/e2e/startup_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so a door that ended without writing its
// dump gives an empty screen, not an exception.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A final newline adds no empty row, but empty rows in between are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

DoorRun RunDoorProgram(const DoorStart& start) {
    // mkdtemp writes the directory's real name over the X's, so it needs a buffer it may change.
    std::string pattern = (fs::temp_directory_path() / "door-run.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path work = pattern;
    const fs::path dump = work / "screen.txt";
    const fs::path keys = work / "keys";
    const fs::path err = work / "stderr.txt";
    {
        // The block closes the stream, so the keys are on disk before the child starts.
        std::ofstream out(keys, std::ios::binary);
        out << start.keys;
    }
    const std::string cwd = start.cwd.empty() ? work.string() : start.cwd;

    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "DOS_CONSOLE=none",
                                    "DOS_SCREEN_DUMP=" + dump.string(),
                                    "DOS_KEYBOARD=" + keys.string()};
    for (const auto& [name, value] : start.env)
        env.push_back(name + "=" + value);
    std::vector<std::string> args = {FILTRACE_BINARY};
    args.insert(args.end(), start.args.begin(), start.args.end());

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int in = open("/dev/null", O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Set-up failures leave with 126 and a failed execve with 127, which the caller sees as
        // exitCode. _exit keeps the child from flushing stdio buffers copied from the parent.
        if (in < 0 || out < 0 || errFd < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(errFd, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    DoorRun run;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(start.timeoutSeconds);
    e2e::DoorWatch watch(pid, true);
    watch.Begin();
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (run.cutShort.empty()) {
            run.cutShort = watch.Hopeless();
            // A door that ended just after the look above has ended, not been cut short.
            if (!run.cutShort.empty() && waitpid(pid, &status, WNOHANG) == pid) {
                // This second look has already reaped the child, so the loop must end here: a
                // further waitpid would not return pid again, and the signals below would go to a
                // process that is gone.
                run.cutShort.clear();
                break;
            }
            if (!run.cutShort.empty()) {
                run.timedOut = true;
                kill(pid, SIGTERM);
                // After SIGTERM the door has five seconds to write its screen, but never more than
                // the time-out leaves: with 30 seconds, a stop at 10 moves the deadline to 15, one
                // at 28 leaves it at 30.
                deadline =
                    std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5));
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            if (run.cutShort.empty()) run.cutShort = "the time-out passed";
            kill(pid, SIGKILL);
            // SIGKILL can't be caught, so this blocking wait ends soon and leaves no zombie.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A door that was cut short keeps -1 even if it answered SIGTERM with a normal exit.
    if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.screen = SplitLines(ReadAll(dump));
    run.stdErr = ReadAll(err);
    std::error_code ec;
    // The error_code form doesn't throw, so a failed clean-up can't lose the results.
    fs::remove_all(work, ec);
    return run;
}

std::string DoorRun::Report() const {
    std::string text = cutShort.empty() ? "" : "cut short: " + cutShort + "\n";
    text += "the screen:\n";
    for (const std::string& row : screen)
        text += row + "\n";
    return text + "standard error: " + stdErr;
}

int FindRow(const std::vector<std::string>& screen, const std::string& text, int from) {
    // A from past the last row skips the loop and gives -1.
    for (size_t i = static_cast<size_t>(from); i < screen.size(); ++i) {
        if (screen[i] == text) return static_cast<int>(i);
    }
    return -1;
}
