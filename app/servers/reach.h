// Server reachability: for each server group (the download mirrors and the community-service API
// hosts) the bases to measure and a ranking of bases by measured answer time. Every network
// caller orders its candidate bases with `rank_hosts` and reports a base that failed with
// `mark_host_lost`, which moves it behind the others and schedules a fresh measurement at most
// every 30 seconds. A measurement run requests a known path on every base at once, one thread per
// base, and hands the new ranking to one callback (the one that saves it and tells the page).
//
// One `Reach` lives for the whole run (owned by `App`). Every member may be called from any
// thread. Locks: one per ranking, one per target list, one for the callback; an operation holding
// a ranking or target lock takes no other lock, and the callback runs under its own lock, which is
// therefore always taken first.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime/version.h"
#include "app/servers/probe.h"
#include "platform/clock.h"

namespace tevra::app {

enum class ReachService : std::uint8_t { Mirrors = 0, Api = 1 };

// How one base is measured. The program uses the defaults; tests shorten the time limits.
struct ProbeOptions {
    std::chrono::milliseconds connect_timeout{4000};
    // Connecting, sending, the answer and reading its body.
    std::chrono::milliseconds request_timeout{8000};
    std::string user_agent = std::string("TevraLauncher/") + launcher_version() + " reach";
};

// The request path measured for a service, appended to the base without its trailing "/".
std::string probe_path(ReachService service);

// Measures one base: a fresh HTTP client (environment proxy honoured), a GET of the service's
// path, an answer of status below 400 with at least 16384 body bytes (at most 262144 are read)
// counts as answered. Blocks for at most the request time limit.
Probe measure_base(const std::string& url, ReachService service, const ProbeOptions& options,
                   const platform::Clock& clock);

// True when two base texts denote the same entry: equal after removing trailing "/" characters
// and lowering ASCII letters.
bool same_base(std::string_view a, std::string_view b);

class Reach {
public:
    using ProbeHook = std::function<void(ReachService, const std::vector<Probe>&)>;

    explicit Reach(const platform::Clock& clock = platform::system_clock(),
                   ProbeOptions options = {});
    // Waits for background runs still under way.
    ~Reach();
    Reach(const Reach&) = delete;
    Reach& operator=(const Reach&) = delete;

    // Whole Unix seconds of the injected clock; 0 before 1970.
    std::uint64_t unix_now_secs() const { return clock_.unix_seconds(); }

    void set_reach_targets(ReachService service, std::vector<std::string> urls);
    std::vector<std::string> reach_targets(ReachService service) const;

    // Installs a ranking saved by an earlier run, only while the ranking is empty and unchecked.
    void install_saved_probes(ReachService service, std::vector<Probe> probes);

    // Measures every base at once, makes the result the service's ranking, calls the hook and
    // returns the ranking. Blocks until every measurement has ended. A run that measured nothing
    // keeps the ranking it found (so a saved ranking is never replaced by an empty one); the hook
    // then receives that kept ranking.
    std::vector<Probe> probe_hosts(ReachService service, const std::vector<std::string>& urls);

    // Starts a background run over the service's targets unless one is under way or, with a
    // non-zero `min_age_s`, the latest run began less than `min_age_s` seconds ago. Returns at
    // once.
    void reprobe_if_stale(ReachService service, std::uint64_t min_age_s);

    // The given texts in reachability order: answered (fastest first), never measured, then
    // unreachable or lost, ties in the given order.
    std::vector<std::string> rank_hosts(ReachService service,
                                        const std::vector<std::string>& urls) const;

    // Demotes a base after a failed request (transport failure, HTTP 502/503/504) and may schedule
    // a background run. A base already without an answer time is left alone.
    void mark_host_lost(ReachService service, const std::string& url);

    // Replaces the callback called after every run (empty: none).
    void set_probe_hook(ProbeHook hook);

    // A copy of the ranking and its `checked` flag.
    std::vector<Probe> ranking(ReachService service) const;
    bool checked(ReachService service) const;
    std::uint64_t last_probe_secs(ReachService service) const;
    bool probe_running(ReachService service) const;

    // {"checked": bool, "list": [{"base", "err", "ms"}...]} of one service.
    nlohmann::json reach_list_status(ReachService service) const;
    // {"api": ..., "data": ...}: the answer of `net_status`/`net_check` and the `net_rank` payload.
    nlohmann::json reach_status() const;

    // Waits until no background run is under way (tests, shutdown).
    void wait_background_runs();

private:
    struct List {
        mutable std::mutex mutex;
        std::vector<Probe> list;
        bool checked = false;
    };
    struct Targets {
        mutable std::mutex mutex;
        std::vector<std::string> urls;
    };

    static std::size_t index(ReachService s) { return static_cast<std::size_t>(s); }

    const platform::Clock& clock_;
    const ProbeOptions options_;
    std::array<List, 2> lists_;
    std::array<Targets, 2> targets_;
    std::array<std::atomic<std::uint64_t>, 2> last_probe_secs_{};
    std::array<std::atomic<bool>, 2> probe_running_{};
    std::mutex hook_mutex_;
    ProbeHook hook_;
    std::mutex background_mutex_;
    std::array<std::jthread, 2> background_;
};

// The JSON form of a Probe towards the page: {"base", "err", "ms" (number or null)}.
nlohmann::json probe_json(const Probe& probe);

}  // namespace tevra::app
