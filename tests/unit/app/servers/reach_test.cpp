/*
 * Tests Reach, which keeps a separate ranking of probed bases for each service (Mirrors and Api),
 * orders host lists by it, demotes lost hosts and reprobes in the background once the last run is
 * old enough. It also reports both rankings as status JSON. Tests inject a ManualClock and a probe
 * hook, which receives the service and the ranking a run ends with. wait_background_runs lets a
 * test see the effect of a scheduled run before checking.
 */
#include "app/servers/reach.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/manual_clock.h"

namespace tevra::app {
namespace {

using Svc = ReachService;

// An answered probe has a time in ms and an empty error. An unanswered one has no time and an
// error, "timed out" unless another is given.
Probe answered(std::string base, std::uint32_t ms) { return Probe{std::move(base), ms, ""}; }
Probe unanswered(std::string base, std::string err = "timed out") {
    return Probe{std::move(base), std::nullopt, std::move(err)};
}

// Records every call of the probe hook.
struct HookLog {
    // The hook can be called from background runs, so calls is guarded here and count takes the
    // lock too.
    std::mutex mutex;
    std::vector<std::pair<Svc, std::vector<Probe>>> calls;
    Reach::ProbeHook hook() {
        return [this](Svc s, const std::vector<Probe>& r) {
            std::lock_guard lock(mutex);
            calls.emplace_back(s, r);
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

// One rank_hosts row: the saved ranking, the list given and the order expected.
struct RankCase {
    const char* name;
    std::vector<Probe> ranking;
    std::vector<std::string> given;
    std::vector<std::string> expected;
};

class RankHostsTest : public ::testing::TestWithParam<RankCase> {};

// rank_hosts puts answered bases first by time, then bases the ranking does not know, then
// unanswered ones. For example C, D, A, B with A 80 ms, B 20 ms and C unanswered gives B, A, D, C.
TEST_P(RankHostsTest, OrdersByRanking) {
    const RankCase& c = GetParam();
    Reach reach;
    reach.install_saved_probes(Svc::Mirrors, c.ranking);
    EXPECT_EQ(reach.rank_hosts(Svc::Mirrors, c.given), c.expected);
    // The other group's ranking is separate.
    EXPECT_EQ(reach.rank_hosts(Svc::Api, c.given), c.given);
}

// Matching ignores case and trailing slashes but returns the given text. One ranking entry can
// match several given entries, which keep their order. When two ranking entries match one base,
// the first decides (a unanswered beats a/ answered), and equal times keep the given order.
// Non-ASCII bytes are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, RankHostsTest,
    ::testing::Values(RankCase{"empty_ranking_keeps_order", {}, {"c", "a", "b"}, {"c", "a", "b"}},
                      RankCase{"answered_unknown_unanswered",
                               {answered("A", 80), answered("B", 20), unanswered("C")},
                               {"C", "D", "A", "B"},
                               {"B", "A", "D", "C"}},
                      RankCase{"slash_and_case_match_returns_given_text",
                               {answered("https://M1.example/x/", 50),
                                answered("https://m2.example/x", 10)},
                               {"https://m1.EXAMPLE/x", "https://m2.example/x///"},
                               {"https://m2.example/x///", "https://m1.EXAMPLE/x"}},
                      RankCase{"two_urls_on_one_entry_keep_order",
                               {answered("http://h/", 5), answered("http://z/", 1)},
                               {"http://H", "http://h//", "http://z"},
                               {"http://z", "http://H", "http://h//"}},
                      RankCase{"first_matching_entry_counts",
                               {unanswered("http://a"), answered("http://a/", 1)},
                               {"http://a", "http://b"},
                               {"http://b", "http://a"}},
                      RankCase{"equal_times_keep_given_order",
                               {answered("x", 7), answered("y", 7)},
                               {"y", "x"},
                               {"y", "x"}},
                      RankCase{"non_ascii_case_is_exact",
                               {answered("http://\xC3\x89", 1)},
                               {"http://\xC3\xA9", "http://\xC3\x89"},
                               {"http://\xC3\x89", "http://\xC3\xA9"}}),
    [](const auto& info) { return info.param.name; });

// A different case or extra trailing slashes still match, but a longer path or an inner space does
// not.
TEST(Reach, SameBase) {
    EXPECT_TRUE(same_base("HTTPS://a.b/c//", "https://A.B/c"));
    EXPECT_FALSE(same_base("https://a.b/c", "https://a.b/c/d"));
    EXPECT_FALSE(same_base("https://a.b/ c", "https://a.b/c"));
}

TEST(Reach, MarkHostLostMovesAnsweredBaseToTheEnd) {
    test::ManualClock clock;
    Reach reach(clock);
    reach.install_saved_probes(
        Svc::Api, {answered("https://A/", 10), answered("https://b", 20), unanswered("c")});
    reach.mark_host_lost(Svc::Api, "https://a");
    // The demotion scheduled a run; with no targets it keeps the ranking it found.
    reach.wait_background_runs();
    std::vector<Probe> want{answered("https://b", 20), unanswered("c"),
                            unanswered("https://A/", "lost")};
    EXPECT_EQ(reach.ranking(Svc::Api), want);
    EXPECT_EQ(reach.rank_hosts(Svc::Api, {"https://a", "https://b", "d"}),
              (std::vector<std::string>{"https://b", "d", "https://a"}));
}

// The base B/ matches the already unanswered b by case and slash. Demoting it leaves the ranking
// as saved and starts no run: the hook is never called and the probe stamp stays 0.
TEST(Reach, MarkHostLostOfUnansweredBaseChangesNothingAndSchedulesNothing) {
    test::ManualClock clock(10'000);
    Reach reach(clock);
    HookLog log;
    reach.set_probe_hook(log.hook());
    std::vector<Probe> saved{answered("a", 1), unanswered("b")};
    reach.install_saved_probes(Svc::Mirrors, saved);
    reach.mark_host_lost(Svc::Mirrors, "B/");
    reach.wait_background_runs();
    EXPECT_EQ(reach.ranking(Svc::Mirrors), saved);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(reach.last_probe_secs(Svc::Mirrors), 0u);
}

// An unknown base is appended as lost. Because the service was never probed, the run starts at
// once and stamps the clock's 10000.
TEST(Reach, MarkHostLostOfUnknownBaseAppendsAndReprobesWhenStale) {
    test::ManualClock clock(10'000);
    Reach reach(clock);
    HookLog log;
    reach.set_probe_hook(log.hook());
    reach.install_saved_probes(Svc::Mirrors, {answered("a", 1)});
    reach.mark_host_lost(Svc::Mirrors, "http://New/");
    reach.wait_background_runs();
    // Never measured before: the run started at once. Its targets were empty, so it measured
    // nothing and kept the ranking (with the demotion) it found.
    std::vector<Probe> want{answered("a", 1), unanswered("http://New/", "lost")};
    EXPECT_EQ(reach.ranking(Svc::Mirrors), want);
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.calls[0].second, want);
    EXPECT_EQ(reach.last_probe_secs(Svc::Mirrors), 10'000u);
    EXPECT_TRUE(reach.checked(Svc::Mirrors));
}

// reprobe_if_stale(service, min_age) runs only when the time since the last stamp reaches min_age.
// From the stamp at 1000, 1029 is 29 s and skips, while 1030 runs and restamps.
TEST(Reach, ReprobeOnlyAfterThirtySeconds) {
    test::ManualClock clock(1000);
    Reach reach(clock);
    HookLog log;
    reach.set_probe_hook(log.hook());
    auto runs = [&] {
        reach.wait_background_runs();
        return log.count();
    };
    reach.reprobe_if_stale(Svc::Api, 0);
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(reach.last_probe_secs(Svc::Api), 1000u);
    EXPECT_FALSE(reach.probe_running(Svc::Api));

    clock.set(1029);
    reach.reprobe_if_stale(Svc::Api, 30);
    EXPECT_EQ(runs(), 1u);
    clock.set(1030);
    reach.reprobe_if_stale(Svc::Api, 30);
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(reach.last_probe_secs(Svc::Api), 1030u);

    // A clock that went back counts as age 0 until it passes the stamp by the minimum age.
    clock.set(900);
    reach.reprobe_if_stale(Svc::Api, 30);
    // Demoting the unknown x at 900 schedules nothing either, since the age counts as 0.
    reach.mark_host_lost(Svc::Api, "x");
    EXPECT_EQ(runs(), 2u);
    // The stamp is still 1030, so 1059 is 29 s past it and skips, while 1060 reaches 30 and runs.
    clock.set(1059);
    reach.reprobe_if_stale(Svc::Api, 30);
    EXPECT_EQ(runs(), 2u);
    clock.set(1060);
    reach.reprobe_if_stale(Svc::Api, 30);
    EXPECT_EQ(runs(), 3u);
    // A zero minimum age always runs; the other group was never touched.
    reach.reprobe_if_stale(Svc::Api, 0);
    EXPECT_EQ(runs(), 4u);
    EXPECT_EQ(reach.last_probe_secs(Svc::Mirrors), 0u);
}

// Saved probes install only into an empty ranking that has not been checked, so the second install
// is ignored and checked stays false.
TEST(Reach, InstallSavedProbesOnlyIntoAnEmptyUncheckedRanking) {
    Reach reach;
    reach.install_saved_probes(Svc::Mirrors, {answered("a", 1)});
    reach.install_saved_probes(Svc::Mirrors, {answered("b", 2)});
    EXPECT_EQ(reach.ranking(Svc::Mirrors), std::vector<Probe>{answered("a", 1)});
    EXPECT_FALSE(reach.checked(Svc::Mirrors));

    // After a completed run (even an empty one) nothing saved is installed any more.
    reach.probe_hosts(Svc::Api, {});
    reach.install_saved_probes(Svc::Api, {answered("c", 3)});
    EXPECT_TRUE(reach.ranking(Svc::Api).empty());
    EXPECT_TRUE(reach.checked(Svc::Api));
}

// A run with no targets returns the saved ranking unchanged and keeps it, marks the service
// checked and calls the hook once with that ranking.
TEST(Reach, EmptyRunKeepsSavedRankingAndCallsTheHookOnce) {
    Reach reach;
    HookLog log;
    reach.set_probe_hook(log.hook());
    std::vector<Probe> saved{answered("https://m/", 12), unanswered("https://n/")};
    reach.install_saved_probes(Svc::Mirrors, saved);
    EXPECT_EQ(reach.probe_hosts(Svc::Mirrors, {}), saved);
    EXPECT_EQ(reach.ranking(Svc::Mirrors), saved);
    EXPECT_TRUE(reach.checked(Svc::Mirrors));
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.calls[0].first, Svc::Mirrors);
    EXPECT_EQ(log.calls[0].second, saved);
}

// Api appears under "api" and Mirrors under "data". Keys are dumped in byte order, a time of 0
// stays 0 and an unanswered time is null.
TEST(Reach, StatusJsonInByteOrderWithNullTimes) {
    Reach reach;
    EXPECT_EQ(reach.reach_status().dump(),
              R"({"api":{"checked":false,"list":[]},"data":{"checked":false,"list":[]}})");
    reach.install_saved_probes(Svc::Mirrors, {answered("https://m/", 0), unanswered("x", "lost")});
    reach.probe_hosts(Svc::Api, {});
    EXPECT_EQ(reach.reach_status().dump(),
              R"({"api":{"checked":true,"list":[]},"data":{"checked":false,"list":[)"
              R"({"base":"https://m/","err":"","ms":0},{"base":"x","err":"lost","ms":null}]}})");
}

// Each service probes one fixed path: the mirror's launcher.json or an API message query.
TEST(Reach, ProbePaths) {
    EXPECT_EQ(probe_path(Svc::Mirrors), "/launcher.json");
    EXPECT_EQ(probe_path(Svc::Api), "/ladder/api/c/msgs?room=all&after=0&limit=120");
}

}  // namespace
}  // namespace tevra::app
