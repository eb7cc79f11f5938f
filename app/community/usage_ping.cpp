/*
 * Builds and sends the daily usage ping. An attempt first checks the settings under the lock to
 * decide whether to ping today, and on first use makes and saves a secret of 64 hex digits. It
 * releases the lock before any network call. The query carries the day's pseudonym, the
 * percent-encoded launcher version and the filtered mod version. Hosts are tried in the order
 * `rank_hosts` gives, and the first one that answers has the day stored in `ping_day`. The thread
 * function repeats attempts between waits until it is stopped.
 */
#include "app/community/usage_ping.h"

#include <span>

#include "app/community/feedback.h"
#include "app/runtime/app.h"
#include "app/runtime/version.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "base/hex_text.h"
#include "core/background/thread.h"
#include "core/http/text_answer.h"
#include "core/update/cdc.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace tevra::app {

std::uint64_t ping_day_number(std::chrono::nanoseconds since_epoch) {
    // A clock at or before the epoch gives 0, which the attempt reports as NoClock.
    if (since_epoch.count() <= 0) return 0;
    // Integer division truncates, so 1.5 days' worth of nanoseconds gives day 1.
    return static_cast<std::uint64_t>(since_epoch / std::chrono::hours(24));
}

std::string ping_pseudonym(std::string_view secret, std::uint64_t day) {
    std::vector<std::uint8_t> input(secret.begin(), secret.end());
    // Appends the day as 8 bytes, lowest first: day 20000 (0x4E20) adds 0x20, 0x4E and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) input.push_back(static_cast<std::uint8_t>(day >> (8 * i)));
    const core::Digest digest = core::sha256(input);
    // Only the digest's first 16 bytes are hex-encoded, which gives 32 digits.
    return core::sha_hex(std::span<const std::uint8_t>(digest.data(), 16));
}

std::string ping_mod_version(std::string_view installed_version) {
    std::string out;
    for (char c : installed_version) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-';
        // Characters outside the kept set are dropped rather than replaced, and only the first 16
        // kept ones count: "1.2.3+build" becomes "1.2.3build".
        if (kept && out.size() < 16) out += c;
    }
    return out.empty() ? "none" : out;
}

PingOutcome usage_ping_attempt(App& app, const platform::Clock& clock) {
    const std::uint64_t day = ping_day_number(clock.since_epoch());
    std::string secret;
    {
        auto settings = app.user_settings.lock();
        if (settings->usage_stats == false) return PingOutcome::Off;
        if (day == 0) return PingOutcome::NoClock;
        if (settings->ping_day == day) return PingOutcome::DoneToday;
        // A stored secret of any length other than 64 is replaced by a new one made from 32 random
        // bytes.
        if (settings->ping_secret.size() != 64) {
            std::vector<std::uint8_t> bytes;
            // A throw from the random source leaves `bytes` empty, so a throw and a short result
            // both end as NoRandom with the settings unchanged.
            try {
                bytes = platform::random_bytes(32);
            } catch (const std::exception&) {
            }
            if (bytes.size() != 32) return PingOutcome::NoRandom;
            settings->ping_secret = base::lower_hex(bytes);
            // Saved at once, so the same secret serves later days even when this attempt reaches
            // no host.
            save_settings(*settings);
        }
        // Copied out so that the lock is not held during the network requests below.
        secret = settings->ping_secret;
    }
    const std::string query = "?h=" + ping_pseudonym(secret, day) +
                              "&v=" + core::percent_encode(launcher_version()) + "&os=linux" +
                              "&tevra=" + ping_mod_version(installed_mod_version(app));
    // An empty host list skips the loop and gives NotAccepted.
    const auto hosts = app.reach().rank_hosts(ReachService::Api, app.host_lists().api_host_list());
    for (const std::string& host : hosts) {
        core::TextRequest request;
        request.url = host + "/stats/api/ping" + query;
        request.time_limit = app.timings().usage_ping_limit();
        // A host whose request goes unanswered is skipped, and the next in rank order is tried.
        if (!core::request_text(request).answered()) continue;
        // The lock is taken again only after the network call, just to store the day.
        auto settings = app.user_settings.lock();
        settings->ping_day = day;
        save_settings(*settings);
        return PingOutcome::Accepted;
    }
    return PingOutcome::NotAccepted;
}

void usage_ping_thread(App& app, std::stop_token stop) {
    // The first wait comes before the first attempt, and a stop during either wait ends the
    // thread. Each later round waits the rest period and then this first period again.
    while (core::wait_or_stop(stop, app.timings().usage_ping_first())) {
        // The outcome is ignored: a NotAccepted attempt is simply tried again in the next round.
        usage_ping_attempt(app, platform::system_clock());
        if (!core::wait_or_stop(stop, app.timings().usage_ping_rest())) return;
    }
}

std::jthread start_usage_ping(App& app) {
    return core::start_guarded_thread(
        "the usage ping", activity_log(),
        [&app](std::stop_token stop) { usage_ping_thread(app, stop); });
}

}  // namespace tevra::app
