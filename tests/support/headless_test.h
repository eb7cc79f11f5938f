// The prologue of a test file that drives the built `tevra-headless`: the short names those files
// use, the program's path and a fixture that skips its tests when the program is not built. A
// file puts its tests in `tevra::headless_test`, so these names come first and no other `json` of
// the tree competes with them.
#pragma once

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/headless_process.h"

namespace tevra::headless_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

inline const fs::path kHeadless = test::built_headless();

// `Base` (a gtest fixture) whose tests are skipped when `kHeadless` is not built.
template <class Base = ::testing::Test>
class NeedsHeadless : public Base {
protected:
    void SetUp() override {
        if (!fs::exists(kHeadless)) GTEST_SKIP() << "tevra-headless is not built";
    }
};

}  // namespace tevra::headless_test
