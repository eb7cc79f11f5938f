// The application's side of the publisher checks: the targets and waits taken from `Endpoints` and
// `Timings`, and the publisher probe as the page and the game network check run it (with its
// activity-log line). Any worker thread; blocks for the whole probe.
#pragma once

#include <nlohmann/json.hpp>

#include "app/runtime/endpoints.h"
#include "app/runtime/timings.h"
#include "core/nettest/publisher.h"

namespace tevra::app {

class App;

// The leaderboard list request below the publisher's API base.
std::string leaderboard_url(const Endpoints& endpoints);
// All four game-server addresses (the direct test).
core::nettest::PublisherTargets publisher_direct_targets(const Endpoints& endpoints);
// The first, second and fourth addresses (the probe).
core::nettest::PublisherTargets publisher_probe_targets(const Endpoints& endpoints);
core::nettest::PublisherTimings publisher_timings(const Timings& timings);

// Runs the probe and appends its "relic probe: ..." line to the activity log.
nlohmann::json run_relic_probe_logged(App& app, bool bridge);

// The answer that stands for a probe whose worker ended abnormally: a problem with that text.
nlohmann::json failed_relic_probe(const std::string& why);

}  // namespace tevra::app
