/*
 * Builds the publisher probe's targets and waits from `Endpoints` and `Timings`, and runs the
 * probe with its activity-log line.
 */
#include "app/nettest/publisher_checks.h"

#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"

namespace tevra::app {

std::string leaderboard_url(const Endpoints& endpoints) {
    std::string base = endpoints.publisher_api_base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // With trailing slashes trimmed, "base/" becomes
    // "base/community/leaderboard/getAvailableLeaderboards?title=dow2r".
    return base + "/community/leaderboard/getAvailableLeaderboards?title=dow2r";
}

core::nettest::PublisherTargets publisher_direct_targets(const Endpoints& endpoints) {
    return {endpoints.publisher_game_servers, leaderboard_url(endpoints)};
}

core::nettest::PublisherTargets publisher_probe_targets(const Endpoints& endpoints) {
    core::nettest::PublisherTargets targets{{}, leaderboard_url(endpoints)};
    const auto& all = endpoints.publisher_game_servers;
    // Indices 0, 1 and 3 are used, so the third address is always left out. A list of three
    // addresses gives indices 0 and 1, and a list of two gives both.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        if (i < all.size()) targets.game_servers.push_back(all[i]);
    }
    return targets;
}

core::nettest::PublisherTimings publisher_timings(const Timings& timings) {
    using ms = Timings::ms;
    core::nettest::PublisherTimings t;
    // Each wait is a base value passed through `scaled`.
    t.connect_timeout = timings.scaled(ms{3000});
    t.connect_pause = timings.scaled(ms{100});
    t.request_timeout = timings.scaled(ms{6000});
    t.series_limit = timings.scaled(ms{12000});
    return t;
}

nlohmann::json run_relic_probe_logged(App& app, bool bridge) {
    nlohmann::json record = core::nettest::run_relic_probe(
        publisher_probe_targets(app.endpoints()), publisher_timings(app.timings()),
        core::nettest::leaderboard_get_http, bridge);
    append_log_line(core::nettest::relic_probe_log_text(record));
    return record;
}

nlohmann::json failed_relic_probe(const std::string& why) {
    // Uses the same "problem"/"why" keys that the page reads from a probe record.
    return {{"problem", true}, {"why", why}};
}

}  // namespace tevra::app
