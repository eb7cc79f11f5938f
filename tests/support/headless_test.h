// The prologue of a test file that drives the built `tevra-headless`: the short names those files
// use and the program's path. A file puts its tests in `tevra::headless_test`, so these names
// come first and no other `json` of the tree competes with them.
#pragma once

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/headless_process.h"

namespace tevra::headless_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

inline const fs::path kHeadless = test::built_headless();

}  // namespace tevra::headless_test
