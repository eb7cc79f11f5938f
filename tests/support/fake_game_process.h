// Starts the test game (tests/support/fake_game, built as "DOW2.exe") for a test: its script
// written to a file, its pipes served in the runtime folder of the given home (where
// tevra-headless started with that home looks), the lines it received read back from its record.
// Tests that start it must carry "RealProcesses" in their names: every launcher on the machine
// sees its process as the game. The process is killed when the object goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::test {

class ChildProcess;

class FakeGame {
public:
    // `switches` are the game's own arguments, e.g. {"-modname", "Tevra"} for the mod.
    FakeGame(const std::filesystem::path& home, const nlohmann::json& script,
             std::vector<std::string> switches, const std::string& name = "game");
    ~FakeGame();
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    static std::filesystem::path binary();

    std::uint32_t pid() const;
    // Waits until the pipe of `base` is served.
    bool wait_serving(const std::string& base, std::chrono::milliseconds limit) const;
    // Every line the game received, as {"pipe": BASE, "got": LINE}.
    std::vector<nlohmann::json> received() const;
    // Waits until a line of pipe `base` equal to `line` was received.
    bool wait_received(const std::string& base, const nlohmann::json& line,
                       std::chrono::milliseconds limit) const;
    void end();

private:
    std::filesystem::path home_;
    std::filesystem::path record_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace tevra::test
