// Starting another program (the game, through Steam) from an argument list, never through a
// command interpreter, in a given working folder, without waiting for it to end. The game
// integration holds one `ProgramStarter`; tests put in one that only records what it was asked.
// Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace tevra::platform {

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Starts argv[0] (looked up in PATH when it holds no '/') with `argv` in `working_dir`.
    // Fails with an English text naming what is wrong: a missing working folder, a program that
    // was not found, or the program's name with the system's error text.
    virtual Status start(const std::vector<std::string>& argv,
                         const std::filesystem::path& working_dir) const = 0;
};

// Starts the program as a child process whose end is collected by a waiting thread of its own,
// so no zombie is left behind.
class SpawnProgramStarter final : public ProgramStarter {
public:
    Status start(const std::vector<std::string>& argv,
                 const std::filesystem::path& working_dir) const override;
};

}  // namespace tevra::platform
