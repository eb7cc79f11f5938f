// Running a helper program to read what it prints (the system journal for the log upload): argv
// list, no command interpreter, no input, errors discarded, its output captured up to a cap and
// the whole run bounded by a time limit after which the program is killed. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"

namespace tevra::platform {

struct CapturedRun {
    std::string output;
    // The time limit ended the run (the program was killed); `output` holds what came before.
    bool timed_out = false;
    // The output reached the cap; the rest was not read and the program was killed.
    bool cut = false;
};

// Starts argv[0] (looked up in PATH) with `argv`. Fails when the program cannot be started
// (e.g. it is not installed); its exit code is not looked at.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds time_limit, std::size_t output_cap);

}  // namespace tevra::platform
