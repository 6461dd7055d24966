// The viewer's tests: a local node with the capture on, so that everything
// the door writes can be read back as plain text from VELCAP.1, and the
// more prompt marked so that its place in the output shows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/filtrace.h"
#include "kit/lifecycle/shutdown.h"
#include "kit/lifecycle/startup.h"
#include "pc/crt/crt.h"
#include "tests/support/kit_test.h"

constexpr const char* MoreMark = "<MORE>";

class ViewerTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        ResetFiltrace();
        // QMX-TRAN.INI is looked for in the current directory.
        char* cwd = getcwd(nullptr, 0);
        savedDir_ = cwd;
        free(cwd);
        ASSERT_EQ(chdir(tree.Root().c_str()), 0);
        tree.door.SetByte(fixture::door::CaptureOn, 1);
        strings_.assign(200, "");
        strings_[71 - 1] = MoreMark;
        SetParams({"1"});
    }
    void TearDown() override {
        ResetFiltrace();
        KitTest::TearDown();
        EXPECT_EQ(chdir(savedDir_.c_str()), 0);
    }

    void WriteTree() {
        tree.WriteConfig();
        tree.WriteDoorInfo();
        tree.WriteStrings(strings_);
    }

    // The door started as by the main program, for calling its parts directly.
    void Start() {
        WriteTree();
        StartDoor();
        LoadColours();
    }

    // The whole door with these keys; its exit code.
    int RunDoor(const std::string& keys) {
        WriteTree();
        crt::PushKeys(keys);
        std::optional<int> code = EndCode([] { RunFiltrace(); });
        EXPECT_TRUE(code.has_value()) << "the door returned instead of ending";
        return code.value_or(-1);
    }

    // Everything captured so far, once the door has closed the capture file.
    std::string Captured() const { return tree.ReadFile("C:\\VELDAN\\DATA\\VELCAP.1"); }
    std::string CloseAndCapture() {
        CloseDoor();
        return Captured();
    }

    // The captured text as lines (CR LF ends). A more prompt, with the
    // erasing that follows it, becomes a line of its own: MoreMark.
    static std::vector<std::string> Lines(const std::string& captured) {
        std::vector<std::string> lines;
        std::string line;
        for (size_t i = 0; i < captured.size();) {
            if (captured.compare(i, 6, MoreMark) == 0) {
                if (!line.empty()) lines.push_back(line);
                lines.push_back(MoreMark);
                line.clear();
                i += 6;
                while (i < captured.size()) {
                    if (captured[i] == ' ') {
                        ++i;
                    } else if (captured.compare(i, 2, "\x1b[") == 0) {  // CursorLeft
                        size_t end = i + 2;
                        while (end < captured.size() && std::isdigit(uint8_t(captured[end])))
                            ++end;
                        if (end == captured.size() || captured[end] != 'D') break;
                        i = end + 1;
                    } else {
                        break;
                    }
                }
            } else if (captured.compare(i, 2, "\r\n") == 0) {
                lines.push_back(line);
                line.clear();
                i += 2;
            } else {
                line += captured[i++];
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // The lines of the report proper: those that end with a direction word.
    static std::vector<std::string> ReportLines(const std::string& captured) {
        std::vector<std::string> report;
        for (const std::string& line : Lines(captured)) {
            if (line.size() > 6 && (line.ends_with("UpLoad") || line.ends_with("DnLoad"))) {
                report.push_back(line);
            }
        }
        return report;
    }

    static fixture::TransferEntry Entry(const std::string& path, int16_t cps = 1200,
                                        const std::string& user = "Ann Ober") {
        fixture::TransferEntry e;
        e.storedPath = path;
        e.date = "03-07-96";
        e.time = "12:34:56";
        e.userName = user;
        e.location = "Testville";
        e.conference = 3;
        e.cps = cps;
        return e;
    }

    std::vector<std::string> strings_;

  private:
    std::string savedDir_;
};
