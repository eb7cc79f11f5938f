/*
 * Measures how fast server bases answer and keeps one ranking per service, which the host lists
 * use to order their bases. probe_hosts measures all targets in parallel threads, sorts and stores
 * the results and calls the probe hook; reprobe_if_stale runs it on one background thread per
 * service, guarded by an atomic flag. Targets, rankings and the hook each have their own mutex, so
 * readers take short locks and never wait for a measurement.
 */
#include "app/servers/reach.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "app/runtime/data_folder.h"
#include "base/unicode_text.h"
#include "core/background/thread.h"
#include "core/http/http.h"

namespace tevra::app {
namespace {

// An answer shorter than the minimum counts as failed; reading stops at the maximum, and an answer
// stopped there counts as whole.
constexpr std::size_t kMinAnswerBytes = 16384;
constexpr std::size_t kMaxReadBytes = 262144;
// Failure texts are cut to this many characters before they are stored and reported.
constexpr std::size_t kMaxErrChars = 120;

std::string_view strip_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

Probe failed(const std::string& url, std::string_view reason) {
    return Probe{url, std::nullopt, base::first_chars(reason, kMaxErrChars)};
}

}  // namespace

std::string probe_path(ReachService service) {
    return service == ReachService::Mirrors ? "/launcher.json"
                                            : "/ladder/api/c/msgs?room=all&after=0&limit=120";
}

bool same_base(std::string_view a, std::string_view b) {
    return base::equals_ascii_nocase(strip_trailing_slashes(a), strip_trailing_slashes(b));
}

Probe measure_base(const std::string& url, ReachService service, const ProbeOptions& options,
                   const platform::Clock& clock) {
    core::HttpAgent agent;
    agent.user_agent = options.user_agent;
    core::HttpRequest request;
    request.url = std::string(strip_trailing_slashes(url)) + probe_path(service);
    request.connect_timeout = options.connect_timeout;
    request.timeout = options.request_timeout;
    // Redirects are followed as the downloads follow them, so a mirror that sends its files from
    // elsewhere is measured by the answer the downloads would get.
    request.redirects = core::RedirectPolicy::Follow;
    // Only web protocols: a base from the configuration must not reach files or other services.
    request.protocols = core::HttpProtocols::HttpAndHttps;
    // An error status ends the request as a failure instead of counting its body.
    request.fail_on_error_status = true;

    std::size_t bytes = 0;
    bool limit_reached = false;
    auto start = clock.steady_now();
    core::HttpOutcome got;
    try {
        core::HttpClient client(agent);
        // Counts body bytes; returning a non-empty text stops the transfer.
        got = client.send(request, [&](long, std::span<const std::uint8_t> piece) -> std::string {
            const std::size_t room = kMaxReadBytes - bytes;
            // With 250000 bytes read, a 20000-byte piece meets a room of 12144, so bytes is set to
            // 262144 and reading stops.
            if (piece.size() >= room) {
                // Enough has been read: the answer counts as whole at the read limit.
                bytes = kMaxReadBytes;
                limit_reached = true;
                return "read limit";
            }
            bytes += piece.size();
            return {};
        });
    } catch (const std::bad_alloc&) {
        return failed(url, "could not create an HTTP client");
    }
    // The time covers connecting, any redirects and reading, up to the stop at the read limit.
    auto elapsed = clock.steady_now() - start;

    // Stopping at the read limit makes the request fail, so that failure is passed over and the
    // answer is judged by its size.
    if (!got.ok() && !limit_reached) return failed(url, got.failure);
    if (bytes < kMinAnswerBytes) {
        return failed(url, "short answer (" + std::to_string(bytes) + " bytes)");
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // A negative span becomes 0 and a span past the uint32 range is clamped to its top.
    if (ms < 0) ms = 0;
    std::uint32_t capped = ms > 4294967295LL ? 4294967295U : static_cast<std::uint32_t>(ms);
    return Probe{url, capped, ""};
}

nlohmann::json probe_json(const Probe& probe) {
    nlohmann::json out = nlohmann::json::object();
    out["base"] = probe.base;
    out["err"] = probe.err;
    // A base that did not answer is written with ms null.
    out["ms"] = probe.ms ? nlohmann::json(*probe.ms) : nlohmann::json(nullptr);
    return out;
}

Reach::Reach(const platform::Clock& clock, ProbeOptions options)
    : clock_(clock), options_(std::move(options)) {}

Reach::~Reach() {
    {
        // The hook is cleared first, so a background run that is still ending no longer calls it;
        // the runs are joined after that.
        std::lock_guard lock(hook_mutex_);
        hook_ = nullptr;
    }
    wait_background_runs();
}

void Reach::wait_background_runs() {
    // The threads are swapped out under the lock and joined outside it, so no one waiting on
    // background_mutex_ is held up by a finishing measurement.
    std::array<std::jthread, 2> running;
    {
        std::lock_guard lock(background_mutex_);
        running.swap(background_);
    }
    for (std::jthread& t : running) {
        if (t.joinable()) t.join();
    }
}

void Reach::set_reach_targets(ReachService service, std::vector<std::string> urls) {
    Targets& t = targets_[index(service)];
    std::lock_guard lock(t.mutex);
    t.urls = std::move(urls);
}

std::vector<std::string> Reach::reach_targets(ReachService service) const {
    const Targets& t = targets_[index(service)];
    std::lock_guard lock(t.mutex);
    return t.urls;
}

void Reach::install_saved_probes(ReachService service, std::vector<Probe> probes) {
    List& l = lists_[index(service)];
    std::lock_guard lock(l.mutex);
    // Saved probes only fill an empty ranking that no measurement has set; once a measurement has
    // finished, they are ignored.
    if (l.list.empty() && !l.checked) l.list = std::move(probes);
}

std::vector<Probe> Reach::probe_hosts(ReachService service, const std::vector<std::string>& urls) {
    // Stored at the start, so a measurement still running already counts as recent to
    // reprobe_if_stale.
    last_probe_secs_[index(service)].store(unix_now_secs());

    // Each thread writes only its own slot, and all are joined before the slots are read, so the
    // slots need no lock.
    std::vector<std::optional<Probe>> slots(urls.size());
    std::vector<std::jthread> threads;
    threads.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        try {
            // A measurement that ended abnormally is logged and contributes nothing.
            threads.push_back(core::start_guarded_thread(
                "measuring " + urls[i], activity_log(),
                [this, &slots, i, url = urls[i], service](std::stop_token) {
                    slots[i] = measure_base(url, service, options_, clock_);
                }));
        } catch (const std::system_error&) {
            // No thread for this base: it is missing from this ranking, like an abnormal end.
            threads.emplace_back();
        }
    }
    for (std::jthread& t : threads) {
        if (t.joinable()) t.join();
    }

    std::vector<Probe> results;
    for (auto& slot : slots) {
        if (slot) results.push_back(std::move(*slot));
    }
    // Answering bases come first by time; failed ones follow in target order, since stable_sort
    // keeps ties, so [a failed, b 80, c 40] becomes [c, b, a].
    std::stable_sort(results.begin(), results.end(), [](const Probe& a, const Probe& b) {
        if (a.ms.has_value() != b.ms.has_value()) return a.ms.has_value();
        return a.ms && *a.ms < *b.ms;
    });

    {
        List& l = lists_[index(service)];
        std::lock_guard lock(l.mutex);
        if (results.empty()) {
            // Nothing was measured (no bases handed over yet, or every measurement ended
            // abnormally): keep the ranking we have rather than forget a saved one.
            results = l.list;
        } else {
            l.list = results;
        }
        // Set even when nothing was measured, which keeps saved probes out from then on.
        l.checked = true;
    }
    {
        std::lock_guard lock(hook_mutex_);
        // The hook runs under hook_mutex_, so set_probe_hook and the destructor wait until it
        // returns.
        if (hook_) hook_(service, results);
    }
    return results;
}

void Reach::reprobe_if_stale(ReachService service, std::uint64_t min_age_s) {
    std::size_t s = index(service);
    // A min_age_s of 0 skips the age check; a clock that went back gives an age of 0.
    if (min_age_s != 0) {
        std::uint64_t now = unix_now_secs();
        std::uint64_t last = last_probe_secs_[s].load();
        std::uint64_t age = now >= last ? now - last : 0;
        if (age < min_age_s) return;
    }
    // exchange returns the old flag: while a run is going, this request is dropped.
    if (probe_running_[s].exchange(true)) return;

    // Starting a run is serialised against the destructor's swap and join of these threads.
    std::lock_guard lock(background_mutex_);
    // The previous run has stored its result and cleared the flag; its thread is ending.
    if (background_[s].joinable()) background_[s].join();
    try {
        background_[s] = core::start_guarded_thread(
            "measuring the servers", activity_log(), [this, service, s](std::stop_token) {
                // Cleared however the measurement ends, so the next request can start one.
                struct ClearRunning {
                    std::atomic<bool>& running;
                    ~ClearRunning() { running.store(false); }
                } clear{probe_running_[s]};
                probe_hosts(service, reach_targets(service));
            });
    } catch (const std::system_error&) {
        // No thread started, so the flag is cleared here instead of by the thread.
        probe_running_[s].store(false);
    }
}

std::vector<std::string> Reach::rank_hosts(ReachService service,
                                           const std::vector<std::string>& urls) const {
    // Groups: 0 answered, 1 never measured, 2 failed; inside a group by time, then target
    // position. Targets [a failed, b unknown, c 50 ms] rank [c, b, a].
    struct Key {
        int group;
        std::uint32_t ms;
        std::size_t pos;
    };
    std::vector<Key> keys;
    keys.reserve(urls.size());
    {
        const List& l = lists_[index(service)];
        std::lock_guard lock(l.mutex);
        for (std::size_t i = 0; i < urls.size(); ++i) {
            // Matched by same_base, so a ranking entry spelt with a trailing slash still applies.
            auto it = std::find_if(l.list.begin(), l.list.end(),
                                   [&](const Probe& p) { return same_base(p.base, urls[i]); });
            if (it == l.list.end()) {
                keys.push_back({1, 0, i});
            } else if (it->ms) {
                keys.push_back({0, *it->ms, i});
            } else {
                keys.push_back({2, 0, i});
            }
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.group, a.ms, a.pos) < std::tie(b.group, b.ms, b.pos);
    });
    std::vector<std::string> out;
    out.reserve(urls.size());
    for (const Key& k : keys) out.push_back(urls[k.pos]);
    return out;
}

void Reach::mark_host_lost(ReachService service, const std::string& url) {
    {
        List& l = lists_[index(service)];
        std::lock_guard lock(l.mutex);
        auto it = std::find_if(l.list.begin(), l.list.end(),
                               [&](const Probe& p) { return same_base(p.base, url); });
        if (it != l.list.end()) {
            // An entry already without a time stays as it is, and no measurement is asked for.
            if (!it->ms) return;
            std::string base = it->base;
            l.list.erase(it);
            // The lost base moves to the end without a time, so rank_hosts puts it in the failed
            // group until it is measured again.
            l.list.push_back(Probe{std::move(base), std::nullopt, "lost"});
        } else {
            // A base missing from the ranking is added as lost under the caller's spelling.
            l.list.push_back(Probe{url, std::nullopt, "lost"});
        }
    }
    // Asks for a new measurement unless one began under 30 seconds ago or is still running.
    reprobe_if_stale(service, 30);
}

void Reach::set_probe_hook(ProbeHook hook) {
    std::lock_guard lock(hook_mutex_);
    hook_ = std::move(hook);
}

std::vector<Probe> Reach::ranking(ReachService service) const {
    const List& l = lists_[index(service)];
    std::lock_guard lock(l.mutex);
    return l.list;
}

bool Reach::checked(ReachService service) const {
    const List& l = lists_[index(service)];
    std::lock_guard lock(l.mutex);
    return l.checked;
}

std::uint64_t Reach::last_probe_secs(ReachService service) const {
    return last_probe_secs_[index(service)].load();
}

bool Reach::probe_running(ReachService service) const {
    return probe_running_[index(service)].load();
}

// The ranking is copied under the lock and turned into JSON outside it.
nlohmann::json Reach::reach_list_status(ReachService service) const {
    std::vector<Probe> copy;
    bool checked = false;
    {
        const List& l = lists_[index(service)];
        std::lock_guard lock(l.mutex);
        copy = l.list;
        checked = l.checked;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const Probe& p : copy) list.push_back(probe_json(p));
    nlohmann::json out = nlohmann::json::object();
    out["checked"] = checked;
    out["list"] = std::move(list);
    return out;
}

// Mirrors appear under "data" and API hosts under "api".
nlohmann::json Reach::reach_status() const {
    nlohmann::json out = nlohmann::json::object();
    out["data"] = reach_list_status(ReachService::Mirrors);
    out["api"] = reach_list_status(ReachService::Api);
    return out;
}

}  // namespace tevra::app
