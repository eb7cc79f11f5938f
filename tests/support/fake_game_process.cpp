/*
 * Runs one copy of the test game for a test. The constructor writes the script into the home
 * folder, clears the old record, and starts the program with its runtime folder set to home/run.
 * The destructor or end() kills it. wait_serving polls for the pipe's socket file, while received
 * and wait_received reread the record file the game appends to, so tests wait on the game rather
 * than sleeping a fixed time.
 */
#include "tests/support/fake_game_process.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace tevra::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path FakeGame::binary() {
    return fs::path(TEVRA_TEST_BINARY_DIR) / "tests" / "fake_game" / "DOW2.exe";
}

FakeGame::FakeGame(const fs::path& home, const nlohmann::json& script,
                   std::vector<std::string> switches, const std::string& name)
    : home_(home), record_(home / (name + "-record.jsonl")) {
    // This becomes the child's XDG_RUNTIME_DIR, and the XDG base directory rules ask for a folder
    // only its owner can use, hence owner_all.
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    // The name goes into both file names, so two games with different names can share one home
    // without overwriting each other's script or record.
    fs::path script_file = home / (name + "-script.json");
    test::write_file(script_file, script.dump());
    // Drops the record of an earlier game with the same name in this home, so received() sees only
    // this run's lines.
    fs::remove(record_);
    std::vector<std::string> argv{binary().string(), "--script", script_file.string(), "--record",
                                  record_.string()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    child_ =
        std::make_unique<ChildProcess>(argv, std::vector<std::pair<std::string, std::string>>{
                                                 {"XDG_RUNTIME_DIR", (home / "run").string()}});
}

FakeGame::~FakeGame() { end(); }

void FakeGame::end() {
    if (child_) child_->kill_now();
    child_.reset();
}

std::uint32_t FakeGame::pid() const {
    return child_ ? static_cast<std::uint32_t>(child_->pid()) : 0;
}

bool FakeGame::wait_serving(const std::string& base, std::chrono::milliseconds limit) const {
    // The socket is looked for under tevra-pipes in the runtime folder given to the child, named
    // BASE-PID; pid() is 0 once the game has ended.
    fs::path socket = home_ / "run" / "tevra-pipes" / (base + "-" + std::to_string(pid()));
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        if (fs::exists(socket, ec)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::vector<nlohmann::json> FakeGame::received() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
        // A line the game is still writing fails to parse and is skipped here; a later poll reads
        // the whole file again.
        auto v = nlohmann::json::parse(line, nullptr, false);
        if (!v.is_discarded()) out.push_back(v);
    }
    return out;
}

bool FakeGame::wait_received(const std::string& base, const nlohmann::json& line,
                             std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        for (const auto& r : received()) {
            if (r["pipe"] == base && r["got"] == line) return true;
        }
        // The record is checked before the deadline test, so even a zero limit looks once.
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace tevra::test
