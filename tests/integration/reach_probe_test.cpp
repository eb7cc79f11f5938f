// Reachability measurements against loopback fakes of mirrors and community hosts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/servers/reach.h"
#include "tests/support/loopback_http.h"
#include "tests/support/manual_clock.h"

namespace tevra::app {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

ProbeOptions quick_options() {
    ProbeOptions o;
    // Generous: a loaded machine may leave a measuring thread unscheduled for a second or more,
    // and a timeout here would turn an answering fake into a failure.
    o.connect_timeout = 5000ms;
    o.request_timeout = 8000ms;
    return o;
}

// One fake serving several bases under path prefixes, each with its own behaviour.
class FakeHosts {
public:
    FakeHosts() {
        auto& s = http_.server();
        auto body = [](std::size_t n) { return std::string(n, 'j'); };
        s.Get("/fast/launcher.json",
              [this, body](const httplib::Request& req, httplib::Response& res) {
                  record(req);
                  res.set_content(body(20000), "application/json");
              });
        s.Get("/slow/launcher.json", [this, body](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(600ms);
            res.set_content(body(20000), "application/json");
        });
        s.Get("/missing/launcher.json", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(std::string(20000, 'n'), "text/plain");
        });
        s.Get("/busy/launcher.json",
              [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
        s.Get("/short/launcher.json",
              [this, body](const httplib::Request&, httplib::Response& res) {
                  res.set_content(body(16383), "application/json");
              });
        s.Get("/exact/launcher.json",
              [this, body](const httplib::Request&, httplib::Response& res) {
                  res.set_content(body(16384), "application/json");
              });
        s.Get("/huge/launcher.json", [this, body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body(1 << 20), "application/json");
        });
        // A mirror that sends its files from elsewhere, as many do.
        s.Get("/moved/launcher.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/fast/launcher.json", 302);
        });
        s.Get("/loop/launcher.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop/launcher.json", 302);
        });
        s.Get("/api/ladder/api/c/msgs", [this, body](const httplib::Request& req,
                                                     httplib::Response& res) {
            record(req);
            bool ok = req.get_param_value("room") == "all" && req.get_param_value("after") == "0" &&
                      req.get_param_value("limit") == "120";
            res.set_content(body(ok ? 17000 : 10), "application/json");
        });
        url_ = http_.start();
    }
    std::string base(const char* name) const { return url_ + "/" + name; }
    Strings user_agents() {
        std::lock_guard lock(mutex_);
        return agents_;
    }

private:
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        agents_.push_back(req.get_header_value("User-Agent"));
    }
    test::LoopbackHttp http_;
    std::string url_;
    std::mutex mutex_;
    Strings agents_;
};

TEST(ReachProbe, RanksAnsweredFastestFirstThenFailuresInGivenOrder) {
    FakeHosts fake;
    test::SilentPort silent;
    std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
    test::ManualClock clock(5000);
    Reach reach(clock, quick_options());
    std::vector<std::pair<ReachService, std::vector<Probe>>> hook_calls;
    reach.set_probe_hook(
        [&](ReachService s, const std::vector<Probe>& r) { hook_calls.emplace_back(s, r); });

    Strings urls{fake.base("slow"),   fake.base("missing"), silent.url(), fake.base("short"),
                 fake.base("fast//"), fake.base("busy"),    refused,      fake.base("exact"),
                 fake.base("huge")};
    std::vector<Probe> result = reach.probe_hosts(ReachService::Mirrors, urls);

    ASSERT_EQ(result.size(), urls.size());
    // Answered first, in ascending answer time (which base is quicker is the machine's business;
    // the slow one waited 600 ms before its answer).
    Strings answered;
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(result[i].ms.has_value()) << result[i].base << ": " << result[i].err;
        EXPECT_EQ(result[i].err, "");
        if (i > 0) {
            EXPECT_LE(*result[i - 1].ms, *result[i].ms);
        }
        if (result[i].base == fake.base("slow")) {
            EXPECT_GE(*result[i].ms, 600u);
        }
        answered.push_back(result[i].base);
    }
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (Strings{fake.base("exact"), fake.base("fast//"), fake.base("huge"),
                                 fake.base("slow")}));

    // Failures keep the given order.
    Strings failed;
    for (std::size_t i = 4; i < result.size(); ++i) {
        EXPECT_FALSE(result[i].ms.has_value());
        EXPECT_FALSE(result[i].err.empty());
        EXPECT_LE(result[i].err.size(), 120u);
        failed.push_back(result[i].base);
    }
    EXPECT_EQ(failed, (Strings{fake.base("missing"), silent.url(), fake.base("short"),
                               fake.base("busy"), refused}));
    EXPECT_NE(result[4].err.find("404"), std::string::npos) << result[4].err;
    EXPECT_EQ(result[6].err, "short answer (16383 bytes)");
    EXPECT_NE(result[7].err.find("503"), std::string::npos) << result[7].err;

    EXPECT_EQ(reach.ranking(ReachService::Mirrors), result);
    EXPECT_TRUE(reach.checked(ReachService::Mirrors));
    EXPECT_EQ(reach.last_probe_secs(ReachService::Mirrors), 5000u);
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0].second, result);
    EXPECT_EQ(fake.user_agents(), Strings{"TevraLauncher/1.4.26 reach"});

    // The ranking now orders callers' lists; a lost base goes last.
    reach.mark_host_lost(ReachService::Mirrors, fake.base("fast"));
    Strings ranked = reach.rank_hosts(
        ReachService::Mirrors,
        {fake.base("fast"), fake.base("missing"), fake.base("slow"), fake.base("unknown")});
    EXPECT_EQ(ranked, (Strings{fake.base("slow"), fake.base("unknown"), fake.base("fast"),
                               fake.base("missing")}));
    // The run a moment ago is recent: no new run was scheduled.
    EXPECT_FALSE(reach.probe_running(ReachService::Mirrors));
    EXPECT_EQ(hook_calls.size(), 1u);
}

TEST(ReachProbe, ApiHostsAreAskedForTheMessagePath) {
    FakeHosts fake;
    test::ManualClock clock;
    Reach reach(clock, quick_options());
    auto r = reach.probe_hosts(ReachService::Api, {fake.base("api/")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].ms.has_value()) << r[0].err;
    EXPECT_EQ(r[0].base, fake.base("api/"));
}

TEST(ReachProbe, RedirectsAreFollowedAsDownloadsFollowThem) {
    FakeHosts fake;
    test::ManualClock clock;
    Reach reach(clock, quick_options());
    auto r = reach.probe_hosts(ReachService::Mirrors, {fake.base("loop"), fake.base("moved")});
    ASSERT_EQ(r.size(), 2u);
    // The redirected base answered with the 20000 bytes it leads to, not a "short answer".
    EXPECT_EQ(r[0].base, fake.base("moved"));
    EXPECT_TRUE(r[0].ms.has_value()) << r[0].err;
    // Endless redirects end at the limit and are a failure, not an answer.
    EXPECT_EQ(r[1].base, fake.base("loop"));
    EXPECT_FALSE(r[1].ms.has_value());
    EXPECT_NE(r[1].err.find("redirect"), std::string::npos) << r[1].err;
}

TEST(ReachProbe, BackgroundRunMeasuresTargetsAndExcludesASecond) {
    FakeHosts fake;
    test::ManualClock clock(100);
    Reach reach(clock, quick_options());
    std::atomic<int> calls{0};
    reach.set_probe_hook([&](ReachService, const std::vector<Probe>&) { ++calls; });
    reach.set_reach_targets(ReachService::Mirrors, {fake.base("slow"), fake.base("fast")});
    reach.reprobe_if_stale(ReachService::Mirrors, 0);
    EXPECT_TRUE(reach.probe_running(ReachService::Mirrors));
    // The slow base keeps the run going: a second request, even with no minimum age, does nothing.
    reach.reprobe_if_stale(ReachService::Mirrors, 0);
    reach.wait_background_runs();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(reach.probe_running(ReachService::Mirrors));
    auto r = reach.ranking(ReachService::Mirrors);
    ASSERT_EQ(r.size(), 2u);
    ASSERT_TRUE(r[0].ms && r[1].ms);
    EXPECT_LE(*r[0].ms, *r[1].ms);

    // After 30 s a lost report schedules a new run, which measures the targets again.
    clock.advance(30);
    reach.mark_host_lost(ReachService::Mirrors, fake.base("fast"));
    reach.wait_background_runs();
    EXPECT_EQ(calls.load(), 2);
    // Measured again: no "lost" entry is left.
    for (const Probe& p : reach.ranking(ReachService::Mirrors))
        EXPECT_TRUE(p.ms.has_value()) << p.base;
    EXPECT_EQ(reach.last_probe_secs(ReachService::Mirrors), 130u);
}

}  // namespace
}  // namespace tevra::app
