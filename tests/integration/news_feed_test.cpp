// The release and news feed against the fake code-hosting service: one pass per case of a table
// (drafts and prereleases, tags, changelog fallbacks, order), then what a pass may change: an
// identical pass leaves news.json and the page alone, a failed release list keeps everything, and
// a changelog host that does not answer keeps the Russian points it gave before.
#include <gtest/gtest.h>

#include <functional>

#include "app/community/news_feed.h"
#include "app/runtime/app.h"
#include "tests/support/fake_code_hosting.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;
using Fake = test::FakeCodeHosting;

// The kind of a news entry follows its repository: releases from this one are "launcher", from
// kPatches "patches".
const std::string kLauncher = "qorvel/brenn";
const std::string kPatches = "qorvel/Halden";

class NewsFeedTest : public ::testing::Test {
protected:
    // home_ is declared before home_env_, so it already exists when XDG_DATA_HOME is pointed at
    // its data folder. news.json then lands under the test's home.
    NewsFeedTest() : home_env_("XDG_DATA_HOME", (home_ / "data").string()) {
        // Both repositories start with empty release lists, so every pass can list both.
        fake_.set_releases(kLauncher, json::array());
        fake_.set_releases(kPatches, json::array());
    }
    Endpoints endpoints() const {
        Endpoints e = Endpoints::built_in();
        // No API hosts or mirrors are left, so all release and changelog traffic goes to the fake
        // code-hosting service.
        e.api_hosts = {};
        e.mirrors = {};
        e.code_hosting_api = fake_.api_url();
        e.code_hosting_raw = fake_.raw_url();
        e.code_hosting_cdn = fake_.cdn_url();
        return e;
    }
    Timings timings() const {
        Timings t;
        t.time_scale = 0.01;  // time limits stay at their one-second floor
        return t;
    }
    std::unique_ptr<App> make_app() {
        auto app = std::make_unique<App>(endpoints(), timings());
        // The shell records the app's events; news_events counts the "news" ones.
        app->attach_shell(&shell_);
        return app;
    }
    std::size_t news_events() const {
        std::size_t n = 0;
        for (const auto& [name, payload] : shell_.record().events) n += name == "news" ? 1 : 0;
        return n;
    }
    std::filesystem::path news_file() const {
        return home_ / "data" / "TevraLauncher" / "news.json";
    }

    test::TempDir home_;
    test::ScopedEnv home_env_;
    Fake fake_;
    test::FakeShell shell_;
};

struct PassCase {
    std::string name;
    std::function<void(Fake&)> publish;
    // check gets the list from one pass and the fake, so it can also assert which hosts and paths
    // were asked.
    std::function<void(const std::vector<json>&, Fake&)> check;
};

std::vector<std::string> titles(const std::vector<json>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["title"]);
    return out;
}

TEST_F(NewsFeedTest, OnePassAsATable) {
    const std::vector<PassCase> cases = {
        {"tag without a name: title is the tag, version without v, changelog under the version",
         [](Fake& f) {
             f.set_releases(kLauncher,
                            json::array({Fake::release("v1.4.26", "", "2026-03-01T10:00:00Z",
                                                       "- first\n- second")}));
             // Lines starting with "- " and with "* " both become points.
             f.put_file(kLauncher, "changelog/1.4.26/ru.md", "- первый\n* второй");
         },
         [](const std::vector<json>& list, Fake& f) {
             ASSERT_EQ(list.size(), 1u);
             // With an empty name the title is the tag, and the version drops the leading v. The
             // dump is compact with keys in byte order, so the whole entry is checked at once.
             EXPECT_EQ(
                 list[0].dump(),
                 R"({"date":"2026-03-01","items":["first","second"],"items_ru":["первый","второй"],)"
                 R"("kind":"launcher","title":"v1.4.26","ts":"2026-03-01T10:00:00Z","version":"1.4.26"})");
             // The raw host answered, so the mirror (CDN) is never asked. The raw path reads the
             // file from branch main.
             EXPECT_EQ(f.paths(Fake::Host::Raw),
                       std::vector<std::string>{"/qorvel/brenn/main/changelog/1.4.26/ru.md"});
             EXPECT_TRUE(f.paths(Fake::Host::Cdn).empty());
         }},
        {"two v letters are both removed",
         [](Fake& f) {
             f.set_releases(kPatches,
                            json::array({Fake::release("vv2", "Two", "2026-01-01T00:00:00Z", "")}));
         },
         [](const std::vector<json>& list, Fake&) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0]["version"], "2");
             EXPECT_EQ(list[0]["kind"], "patches");
         }},
        {"drafts and prereleases are never listed, even when newest",
         [](Fake& f) {
             // Only "Shown" is neither a draft nor a prerelease, so it is the only entry even
             // though it is the oldest.
             f.set_releases(
                 kLauncher,
                 json::array(
                     {Fake::release("1.5", "Draft", "2026-05-01T00:00:00Z", "", true),
                      Fake::release("1.4.9", "Pre", "2026-04-01T00:00:00Z", "", false, true),
                      Fake::release("1.4.8", "Shown", "2026-03-01T00:00:00Z", "")}));
         },
         [](const std::vector<json>& list, Fake&) {
             EXPECT_EQ(titles(list), std::vector<std::string>{"Shown"});
         }},
        {"four releases per repository are seen, newest first across both",
         [](Fake& f) {
             json a = json::array(), b = json::array();
             // Each repository gets six releases, 9 down to 4. Only four per repository are asked
             // for, so 9 to 6 remain. Patch releases fall on day 2 of each month, so each P comes
             // before the L of its month.
             for (int i = 9; i >= 4; --i) {
                 a.push_back(Fake::release("1." + std::to_string(i), "L" + std::to_string(i),
                                           "2026-0" + std::to_string(i) + "-01T00:00:00Z", ""));
                 b.push_back(Fake::release("2." + std::to_string(i), "P" + std::to_string(i),
                                           "2026-0" + std::to_string(i) + "-02T00:00:00Z", ""));
             }
             f.set_releases(kLauncher, a);
             f.set_releases(kPatches, b);
         },
         [](const std::vector<json>& list, Fake& f) {
             EXPECT_EQ(titles(list),
                       (std::vector<std::string>{"P9", "L9", "P8", "L8", "P7", "L7", "P6", "L6"}));
             for (const auto& r : f.requests()) {
                 if (r.host != Fake::Host::Api) continue;
                 // Every API request sends this Accept header and user agent and asks for four
                 // releases.
                 EXPECT_EQ(r.accept, "application/vnd.github+json");
                 EXPECT_EQ(r.user_agent, "TevraLauncher/1.4.26");
                 EXPECT_TRUE(r.path.ends_with("/releases?per_page=4")) << r.path;
             }
         }},
        {"a changelog answering 404 is empty and the mirror is not asked",
         [](Fake& f) {
             f.set_releases(kLauncher,
                            json::array({Fake::release("1.0", "", "2026-01-01T00:00:00Z", "")}));
             f.put_file(kLauncher, "changelog/1.0/ru.md",
                        "- на зеркале");  // only the mirror has it
             // A 404 from the raw host means the changelog does not exist: points stay empty and
             // the CDN copy is never fetched.
             f.set_file_reply(Fake::Host::Raw, kLauncher, "changelog/1.0/ru.md", {404, ""});
         },
         [](const std::vector<json>& list, Fake& f) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0]["items_ru"], json::array());
             EXPECT_TRUE(f.paths(Fake::Host::Cdn).empty());
         }},
        {"a changelog the raw host does not answer in time comes from the mirror",
         [](Fake& f) {
             f.set_releases(kLauncher,
                            json::array({Fake::release("1.0", "", "2026-01-01T00:00:00Z", "")}));
             f.put_file(kLauncher, "changelog/1.0/ru.md", "- с зеркала");
             // A reply of {0, ""} is the case the name calls not answering in time. The CDN path
             // has the form /gh/owner/repo@main/path.
             f.set_file_reply(Fake::Host::Raw, kLauncher, "changelog/1.0/ru.md", {0, ""});
         },
         [](const std::vector<json>& list, Fake& f) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0]["items_ru"], json::array({"с зеркала"}));
             EXPECT_EQ(f.paths(Fake::Host::Cdn),
                       std::vector<std::string>{"/gh/qorvel/brenn@main/changelog/1.0/ru.md"});
         }},
        {"a raw host failing with 500 also moves on to the mirror",
         [](Fake& f) {
             f.set_releases(kPatches,
                            json::array({Fake::release("3.1", "", "2026-01-01T00:00:00Z", "")}));
             f.put_file(kPatches, "changelog/3.1/ru.md", "- три");
             // A 500 from the raw host is treated like a timeout, not like a 404.
             f.set_file_reply(Fake::Host::Raw, kPatches, "changelog/3.1/ru.md", {500, ""});
         },
         [](const std::vector<json>& list, Fake&) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0]["items_ru"], json::array({"три"}));
         }},
        {"tags with / or +, or a folder step, ask for no changelog",
         [](Fake& f) {
             // The tags contain '/', '+', a ".." step (after the v is removed) or are just ".". No
             // changelog is requested for any of them, and each still gets an entry.
             f.set_releases(kLauncher,
                            json::array({Fake::release("release/1", "", "2026-01-04T00:00:00Z", ""),
                                         Fake::release("1.0+build", "", "2026-01-03T00:00:00Z", ""),
                                         Fake::release("v..", "", "2026-01-02T00:00:00Z", ""),
                                         Fake::release(".", "", "2026-01-01T00:00:00Z", "")}));
         },
         [](const std::vector<json>& list, Fake& f) {
             ASSERT_EQ(list.size(), 4u);
             for (const json& entry : list) EXPECT_EQ(entry["items_ru"], json::array());
             EXPECT_TRUE(f.paths(Fake::Host::Raw).empty());
             EXPECT_TRUE(f.paths(Fake::Host::Cdn).empty());
         }},
        {"equal times keep the launcher before the patch set; points stop at 8",
         [](Fake& f) {
             std::string body;
             // Ten points in the body; only the first eight are kept.
             for (int i = 1; i <= 10; ++i) body += "- point " + std::to_string(i) + "\n";
             f.set_releases(
                 kPatches,
                 json::array({Fake::release("2.0", "Patches", "2026-02-02T00:00:00Z", body)}));
             f.set_releases(
                 kLauncher,
                 json::array({Fake::release("1.0", "Launcher", "2026-02-02T00:00:00Z", "")}));
         },
         [](const std::vector<json>& list, Fake&) {
             // Both releases have the same timestamp, and the launcher entry still comes first.
             EXPECT_EQ(titles(list), (std::vector<std::string>{"Launcher", "Patches"}));
             EXPECT_EQ(list[1]["items"].size(), 8u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fake, so replies and request logs cannot leak between cases. The
        // endpoints are pointed at it instead of at the fixture's fake_.
        Fake fake;
        fake.set_releases(kLauncher, json::array());
        fake.set_releases(kPatches, json::array());
        c.publish(fake);
        Endpoints e = endpoints();
        e.code_hosting_api = fake.api_url();
        e.code_hosting_raw = fake.raw_url();
        e.code_hosting_cdn = fake.cdn_url();
        auto list = fetch_release_news(e, timings(), {});
        // The optional has a value when the pass succeeded; every case here expects one.
        ASSERT_TRUE(list.has_value());
        c.check(*list, fake);
    }
}

TEST_F(NewsFeedTest, AnIdenticalPassSendsNoEventAndLeavesTheFile) {
    fake_.set_releases(kLauncher,
                       json::array({Fake::release("1.0", "One", "2026-01-01T00:00:00Z", "- a")}));
    auto app = make_app();
    news_feed_pass(*app);
    // The first pass finds a change, sends one news event and writes news.json with the same list
    // the app holds.
    EXPECT_EQ(news_events(), 1u);
    ASSERT_EQ(app->release_news.copy().size(), 1u);
    const json written = json::parse(test::read_text(news_file()));
    EXPECT_EQ(written, json(app->release_news.copy()));

    // The same list written in another layout: a pass that finds nothing new does not rewrite it.
    const std::string relaid = written.dump(2);
    test::write_file(news_file(), relaid);
    news_feed_pass(*app);
    EXPECT_EQ(news_events(), 1u);
    EXPECT_EQ(test::read_text(news_file()), relaid);
}

TEST_F(NewsFeedTest, AFailedReleaseListChangesNothing) {
    fake_.set_releases(kLauncher,
                       json::array({Fake::release("1.0", "One", "2026-01-01T00:00:00Z", "")}));
    auto app = make_app();
    news_feed_pass(*app);
    const auto before = app->release_news.copy();
    const std::string file_before = test::read_text(news_file());

    // The launcher's list grows, but the patch set's fails in the same pass: nothing moves.
    for (const Fake::Reply& failure : {Fake::Reply{500, ""}, Fake::Reply{200, "not json"},
                                       Fake::Reply{200, R"({"message":"rate limited"})"}}) {
        // The launcher list grows on every round, so only the failed patch list can explain why
        // nothing changes.
        fake_.set_releases(kLauncher,
                           json::array({Fake::release("1.1", "New", "2026-02-01T00:00:00Z", ""),
                                        Fake::release("1.0", "One", "2026-01-01T00:00:00Z", "")}));
        fake_.set_releases_reply(kPatches, failure);
        news_feed_pass(*app);
        // The whole pass is dropped: no new entry, no rewrite and no event.
        EXPECT_EQ(app->release_news.copy(), before);
        EXPECT_EQ(test::read_text(news_file()), file_before);
        EXPECT_EQ(news_events(), 1u);
    }
}

TEST_F(NewsFeedTest, AChangelogTimeOutKeepsTheRussianPointsOfTheSameRelease) {
    fake_.set_releases(kLauncher,
                       json::array({Fake::release("1.0", "One", "2026-01-01T00:00:00Z", "- a")}));
    fake_.put_file(kLauncher, "changelog/1.0/ru.md", "- а");
    auto app = make_app();
    news_feed_pass(*app);
    ASSERT_EQ(app->release_news.copy().at(0)["items_ru"], json::array({"а"}));

    fake_.set_file_reply(Fake::Host::Raw, kLauncher, "changelog/1.0/ru.md", {0, ""});
    // The raw host times out and the mirror answers 503, so neither gives the changelog. The
    // points from the earlier pass are kept and no event is sent.
    fake_.set_file_reply(Fake::Host::Cdn, kLauncher, "changelog/1.0/ru.md", {503, ""});
    news_feed_pass(*app);
    EXPECT_EQ(app->release_news.copy().at(0)["items_ru"], json::array({"а"}));
    EXPECT_EQ(news_events(), 1u);

    // A changelog that is gone (404) is gone: its points go too.
    fake_.set_file_reply(Fake::Host::Raw, kLauncher, "changelog/1.0/ru.md", {404, ""});
    // Only a 404 clears the points, and that change sends the second news event.
    news_feed_pass(*app);
    EXPECT_EQ(app->release_news.copy().at(0)["items_ru"], json::array());
    EXPECT_EQ(news_events(), 2u);
}

}  // namespace
}  // namespace tevra::app
