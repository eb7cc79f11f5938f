#include "app/runtime/endpoints.h"

#include <gtest/gtest.h>

#include "app/runtime/timings.h"

namespace tevra::app {
namespace {

TEST(EndpointsTest, BuiltInValues) {
    Endpoints e = Endpoints::built_in();
    ASSERT_EQ(e.mirrors.size(), 4u);
    for (const auto& m : e.mirrors) {
        EXPECT_EQ(m.rfind("https://", 0), 0u);
        EXPECT_EQ(m.back(), '/');
    }
    ASSERT_EQ(e.api_hosts.size(), 2u);
    EXPECT_EQ(e.config_public_key.size(), 44u);
    EXPECT_EQ(e.lan_port, 47120);
    EXPECT_EQ(e.lan_discovery_address, "255.255.255.255");
    EXPECT_EQ(e.time_scale, 1.0);
}

TEST(EndpointsTest, AFileReplacesOnlyTheKeysItNames) {
    auto e = parse_endpoints(R"({"mirrors": ["http://127.0.0.1:5000/m/"], "lan_port": 0,
                                 "time_scale": 0.01, "future_key": {"x": 1}})",
                             Endpoints::built_in());
    ASSERT_TRUE(e.ok()) << e.error().message;
    EXPECT_EQ(e->mirrors, std::vector<std::string>{"http://127.0.0.1:5000/m/"});
    EXPECT_EQ(e->lan_port, 0);
    EXPECT_DOUBLE_EQ(e->time_scale, 0.01);
    EXPECT_EQ(e->api_hosts, Endpoints::built_in().api_hosts);
    EXPECT_EQ(e->config_public_key, Endpoints::built_in().config_public_key);
}

TEST(EndpointsTest, RefusesBadFiles) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    for (const Case& c : std::vector<Case>{
             {"[]", "one JSON object"},
             {"{\"mirrors\": \"http://x/\"}", "`mirrors`"},
             {"{\"lan_port\": 70000}", "`lan_port`"},
             {"{\"lan_port\": -1}", "`lan_port`"},
             {"{\"time_scale\": 0}", "`time_scale`"},
             {"{\"time_scale\": \"1\"}", "`time_scale`"},
             {"{\"api_hosts\": [], \"api_hosts\": []}", "duplicate field `api_hosts`"},
             {"{", "endpoints: "},
         }) {
        auto e = parse_endpoints(c.text, Endpoints::built_in());
        ASSERT_FALSE(e.ok()) << c.text;
        EXPECT_NE(e.error().message.find(c.error_part), std::string::npos) << e.error().message;
    }
}

TEST(TimingsTest, ScalesEveryWaitButKeepsItPositive) {
    Timings real;
    EXPECT_EQ(real.game_watch_period(), std::chrono::milliseconds(3000));
    Timings fast{0.001};
    EXPECT_EQ(fast.game_watch_period(), std::chrono::milliseconds(3));
    EXPECT_EQ(fast.stream_wake(), std::chrono::milliseconds(1));
    EXPECT_EQ(fast.news_feed_period(), std::chrono::milliseconds(3600));
}

}  // namespace
}  // namespace tevra::app
