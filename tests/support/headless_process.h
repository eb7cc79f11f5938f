// The real back end, `tevra-headless`, started as a child process for integration tests: a home
// folder of the test's own (HOME, the XDG folders and PATH as given), an endpoints file, its first
// line read for the address and token, and the bridge's routes called over loopback HTTP. The
// process is asked to quit, and killed if it does not, when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::test {

class HeadlessProcess {
public:
    // The program built in `build_dir`, or none when this build has none.
    static std::optional<std::filesystem::path> binary(const std::filesystem::path& build_dir);

    // The code-hosting keys of `endpoints` default to a closed loopback port.
    // Starts `program` with HOME = `home`, XDG_DATA_HOME = home/data, XDG_CONFIG_HOME =
    // home/config, XDG_RUNTIME_DIR = home/run and the other variables of this process, `extra_env`
    // on top; `extra_args` after the endpoints and listen options. Throws std::runtime_error when
    // it does not come up.
    HeadlessProcess(const std::filesystem::path& program, const std::filesystem::path& home,
                    const nlohmann::json& endpoints,
                    const std::map<std::string, std::string>& extra_env = {},
                    const std::vector<std::string>& extra_args = {});
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    // POST /bridge/invoke: {"ok": true, "value": V} or {"ok": false, "error": TEXT}.
    nlohmann::json invoke(const std::string& cmd,
                          const nlohmann::json& args = nlohmann::json::object());
    // GET /bridge/opened.
    nlohmann::json opened();
    // POST /bridge/dialog {"folder": folder}: the answer of the next folder dialog (null cancels).
    // Answers the HTTP status.
    int set_dialog_answer(const nlohmann::json& folder);

    // POST /bridge/quit, then waits for the program to end: its exit code, or -1 when it had to be
    // killed. The destructor does the same for a program still running.
    int quit();
    // SIGKILL, as a crash or a power cut would end it, and waits for it to be gone.
    void kill();

    // Whether the program still runs (has not ended or crashed).
    bool alive() const;
    // The most memory the program has held resident so far (VmHWM of /proc), in bytes; 0 when
    // it cannot be read.
    std::size_t peak_resident_bytes() const;

    int port() const { return port_; }
    const std::string& token() const { return token_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
};

// The `tevra-headless` of this build; when the build has none, a path that names no program, so
// that the tests starting it fail with a clear error.
std::filesystem::path built_headless();

// Endpoints for a `tevra-headless` under test: the mirrors and the updater feed on a closed
// loopback port (nothing answers there), the community service at `api_hosts`, the LAN server on a
// port of the system's choosing, and every wait scaled by `time_scale`.
nlohmann::json closed_endpoints(const std::vector<std::string>& api_hosts, double time_scale);

// Waits up to `limit` for the activity log of a launcher whose data folder is `data_dir`
// (community.log) to hold a match of the regular expression `pattern`; whether it came.
bool wait_for_log(const std::filesystem::path& data_dir, const std::string& pattern,
                  std::chrono::milliseconds limit);

}  // namespace tevra::test
