// Shared pieces of the DOS layer's tests: a scratch directory tree and a
// fixture whose program end throws.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "pc/dos/dos.h"

// Gives a test a scratch directory whose path goes into DOS_DRIVE_C, and turns a halt into a C++
// exception that carries the code. SetUp saves the two drive variables and the former hook as it
// replaces them; TearDown puts them back and deletes the tree. Put, MakeDir and Slurp take paths
// relative to that tree.
struct Halted {
    int code;
};

class DosTest : public testing::Test {
  protected:
    void SetUp() override {
        dos::Reset();
        previousHook_ = dos::SetHaltHook([](int code) { throw Halted{code}; });
        char tmpl[] = "/tmp/dos_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // mkdtemp has filled in the X's in place. The canonical form resolves links, so root_
        // stays a real path even where /tmp is itself a link.
        root_ = std::filesystem::canonical(tmpl).string();
        SaveEnv("DOS_DRIVE_C");
        SaveEnv("DOS_DRIVE_D");
        setenv("DOS_DRIVE_C", root_.c_str(), 1);
        unsetenv("DOS_DRIVE_D");
    }
    void TearDown() override {
        for (auto& [name, value] : savedEnv_) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        dos::SetHaltHook(previousHook_);
        dos::Reset();
        std::filesystem::remove_all(root_);
    }

    // Writes a file below the root (creating its directories) with these bytes.
    std::string Put(const std::string& rel, const std::string& bytes) {
        std::filesystem::path p = std::filesystem::path(root_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    void MakeDir(const std::string& rel) {
        std::filesystem::create_directories(std::filesystem::path(root_) / rel);
    }
    std::string Slurp(const std::string& rel) {
        std::ifstream in(std::filesystem::path(root_) / rel, std::ios::binary);
        // A file that cannot be opened reads as an empty string, just like an empty one.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root_;

  private:
    void SaveEnv(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        // The flag keeps a variable that was set but empty apart from one that was not set, so
        // TearDown can restore either.
        savedEnv_[name] = {v != nullptr, v != nullptr ? v : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> savedEnv_;
    dos::HaltHook previousHook_ = nullptr;
};
