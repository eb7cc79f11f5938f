// The event-stream line format and the per-room resume ids.
#include <gtest/gtest.h>

#include "core/community/sse.h"
#include "core/community/stream_reader.h"

namespace tevra::core {
namespace {

using nlohmann::json;

struct SseCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, json>> events;
};

TEST(SseParser, Table) {
    const SseCase cases[] = {
        {"multi-line data joined without separator after trimming its start",
         {"event: x", "data: [1,", "data:  2]", ""},
         {{"x", json::array({1, 2})}}},
        {"name trimmed at both ends, a later name wins",
         {"event: first", "event:\t msg \u00a0", "data:{}", ""},
         {{"msg", json::object()}}},
        {"data without a name is dropped", {"data: {\"a\":1}", ""}, {}},
        {"invalid JSON is dropped and the next event is clean",
         {"event: bad", "data: {nope", "", "event: ok", "data: 3", ""},
         {{"ok", 3}}},
        {"comments, id and retry are ignored",
         {": hello", "id: 4", "retry: 100", "event: e", "data: true", ""},
         {{"e", true}}},
        {"a bare 'event:' or 'data:' prefix needs its full length",
         {"event", "data", "event:", "data:", "event: y", "data: null", ""},
         {{"y", nullptr}}},
        {"an empty line alone dispatches nothing", {"", ""}, {}},
        {"two events in a row",
         {"event: a", "data: 1", "", "event: b", "data: 2", ""},
         {{"a", 1}, {"b", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SseParser parser;
        std::vector<std::pair<std::string, json>> got;
        for (const auto& line : c.lines) {
            if (auto e = parser.feed_line(line)) got.emplace_back(e->name, e->data);
        }
        EXPECT_EQ(got, c.events);
    }
}

TEST(SseParser, OversizedDataIsDropped) {
    SseParser parser;
    parser.feed_line("event: big");
    const std::string chunk(1024 * 1024, '1');
    for (int i = 0; i < 5; ++i) parser.feed_line("data: " + chunk);
    EXPECT_FALSE(parser.feed_line("").has_value());
    parser.feed_line("event: small");
    parser.feed_line("data: 1");
    EXPECT_TRUE(parser.feed_line("").has_value());
}

TEST(RoomMessageIds, KeepsTheHighestIdPerRoomInByteOrder) {
    RoomMessageIds ids;
    EXPECT_EQ(ids.after_text(), "");
    ids.note({{"room", "ru"}, {"id", 5}});
    ids.note({{"room", "en"}, {"id", 7}});
    ids.note({{"room", "en"}, {"id", 3}});
    ids.note({{"room", "en"}, {"id", -1}});
    ids.note({{"room", "en"}, {"id", 9.0}});
    ids.note({{"room", 4}, {"id", 8}});
    ids.note({{"id", 8}});
    ids.note(json::array());
    ids.note({{"room", "a,b:c"}, {"id", 0}});
    EXPECT_EQ(ids.after_text(), "a%2Cb%3Ac:0,en:7,ru:5");
}

TEST(StreamRoute, TargetOfABase) {
    EXPECT_EQ(stream_route_target("https://ladder.example"), "ladder.example:443");
    EXPECT_EQ(stream_route_target("https://ladder.example/sub/"), "ladder.example:443");
    EXPECT_EQ(stream_route_target("http://127.0.0.1:8080"), "127.0.0.1:8080");
}

}  // namespace
}  // namespace tevra::core
