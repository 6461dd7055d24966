// The fixture of the kit's tests: every module back at its start state, the
// fake clock, a fresh BBS tree as drive C: with VELDAN set, and the
// environment restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/reset_kit.h"
#include "tests/support/test_support.h"
#include "tools/fixture/fixture.h"

class KitTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Environment changes that TearDown takes back.
    void SetEnv(const std::string& name, const std::string& value);
    void UnsetEnv(const std::string& name);
    // The command line after the program's name.
    void SetParams(const std::vector<std::string>& params);

    // Writes CONFIG.1 and VELDOOR.1 from tree.config and tree.door and runs
    // StartDoor with these parameters; a start that ends the program fails
    // the test.
    void StartTestDoor(const std::vector<std::string>& params = {"1"});

    // The local screen's row (from 1) as text, trailing blanks removed.
    static std::string ScreenRow(int row);

    fixture::BbsTree tree;

  private:
    void Remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> savedEnv_;
    std::vector<std::string> params_;
};
