// The events banner against the fake code-hosting service: the chain raw host → CDN mirror →
// the copy kept in the data folder → the copy built into the program, what counts as a usable
// file, and the kept copy being the network's bytes exactly.
#include <gtest/gtest.h>

#include "app/community/events_banner.h"
#include "app/runtime/app.h"
#include "tests/support/fake_code_hosting.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;
using Fake = test::FakeCodeHosting;

const std::string kRepo = "qorvel/brenn";
const std::string kFile = "events.json";

class EventsBannerTest : public ::testing::Test {
protected:
    EventsBannerTest() : env_("XDG_DATA_HOME", (home_ / "data").string()) {
        endpoints_.code_hosting_raw = fake_.raw_url();
        endpoints_.code_hosting_cdn = fake_.cdn_url();
        timings_.time_scale = 0.01;
    }
    json get() { return events_get(endpoints_, timings_); }
    std::string raw_source() const { return fake_.raw_url() + "/qorvel/brenn/main/events.json"; }
    std::string cdn_source() const { return fake_.cdn_url() + "/gh/qorvel/brenn@main/events.json"; }
    std::filesystem::path cache() const { return home_ / "data" / "TevraLauncher" / "events.json"; }

    test::TempDir home_;
    test::ScopedEnv env_;
    Fake fake_;
    Endpoints endpoints_ = Endpoints::built_in();
    Timings timings_;
};

TEST_F(EventsBannerTest, TheRawHostAnswersAndItsBytesAreKept) {
    const std::string text = "{ \"events\": [{\"id\": \"cup\"}], \"note\": \"kept as sent\" }\n";
    fake_.put_file(kRepo, kFile, text);
    const json answer = get();
    EXPECT_EQ(answer, json({{"events", json::array({{{"id", "cup"}}})}, {"source", raw_source()}}));
    EXPECT_EQ(test::read_text(cache()), text);
    EXPECT_TRUE(fake_.paths(Fake::Host::Cdn).empty());
}

TEST_F(EventsBannerTest, UnusableRawAnswersFallToTheMirror) {
    const std::string good = R"({"events":[{"id":"from-mirror"}]})";
    for (const std::string& bad :
         {std::string("<html>not json</html>"), std::string(R"({"other":1})"),
          std::string(R"({"events":{"id":"x"}})")}) {
        SCOPED_TRACE(bad);
        fake_.put_file(kRepo, kFile, good);
        fake_.set_file_reply(Fake::Host::Raw, kRepo, kFile, {200, bad});
        const json answer = get();
        EXPECT_EQ(answer["source"], cdn_source());
        EXPECT_EQ(answer["events"], json::array({{{"id", "from-mirror"}}}));
        EXPECT_EQ(test::read_text(cache()), good);
    }
}

TEST_F(EventsBannerTest, WithoutTheNetworkTheKeptCopyThenTheBuiltInOne) {
    fake_.set_file_reply(Fake::Host::Raw, kRepo, kFile, {500, ""});
    fake_.set_file_reply(Fake::Host::Cdn, kRepo, kFile, {404, ""});

    // Never saved: the built-in list.
    const json builtin = get();
    EXPECT_EQ(builtin["source"], "built-in");
    EXPECT_EQ(builtin["events"], json::parse(builtin_events_file())["events"]);
    EXPECT_EQ(builtin["events"].size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(cache()));

    // Saved by an earlier success: that list, from the cache.
    std::filesystem::create_directories(cache().parent_path());
    test::write_file(cache(), R"({"events":[{"id":"earlier"}]})");
    EXPECT_EQ(get(), json({{"events", json::array({{{"id", "earlier"}}})}, {"source", "cache"}}));

    // A damaged copy counts as none.
    test::write_file(cache(), R"({"events":[{"id":)");
    EXPECT_EQ(get()["source"], "built-in");
}

TEST_F(EventsBannerTest, AnEmptyListIsSavedAndAnsweredAsItIs) {
    fake_.put_file(kRepo, kFile, R"({"events":[]})");
    EXPECT_EQ(get(), json({{"events", json::array()}, {"source", raw_source()}}));
    EXPECT_EQ(test::read_text(cache()), R"({"events":[]})");
}

}  // namespace
}  // namespace tevra::app
