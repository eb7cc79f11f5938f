// The event-stream line format and the per-room resume ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <thread>

#include "core/community/sse.h"
#include "core/community/stream_reader.h"

namespace tevra::core {
namespace {

using nlohmann::json;

// One table row: the lines fed in order and every (name, data) event expected back.
struct SseCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, json>> events;
};

TEST(SseParser, Table) {
    // Data lines are joined with no separator after their leading whitespace is trimmed, so "[1,"
    // and " 2]" parse as [1,2]. The event name is trimmed at both ends, including a tab and a
    // no-break space, and the last name wins. Data without a name, data that is not JSON,
    // comments, id and retry lines all yield nothing. "event" or "data" without its colon is not a
    // field.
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
        // A fresh parser for each case keeps a half-built event from leaking into the next case.
        SseParser parser;
        std::vector<std::pair<std::string, json>> got;
        for (const auto& line : c.lines) {
            if (auto e = parser.feed_line(line)) got.emplace_back(e->name, e->data);
        }
        EXPECT_EQ(got, c.events);
    }
}

// Five 1 MiB data lines exceed the data cap, so the empty line dispatches nothing. The parser then
// starts the next event clean.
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

// Only an object with a string room and a non-negative integer id counts, so -1, 9.0, a numeric
// room, a missing room and an array are ignored. A lower id (3 after 7) leaves the kept id as it
// is, and id 0 is accepted. after_text joins room:id pairs with commas, sorted by room bytes, with
// each room percent-encoded, so "a,b:c" becomes "a%2Cb%3Ac".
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

// The service names the rooms: what is kept of them is bounded however many come, and however
// long their names are.
TEST(RoomMessageIds, KeepsTheRoomsLastChattedInUpToItsCaps) {
    using Ids = RoomMessageIds;
    // A name of exactly kMaxRoomNameBytes is kept, while one byte more is ignored.
    const std::string at_cap(Ids::kMaxRoomNameBytes, 'n');
    // Bytes, not characters: 33 two-byte letters are over the cap.
    std::string cyrillic;
    for (int i = 0; i < 33; ++i) cyrillic += "\xd0\xb9";

    RoomMessageIds ids;
    ids.note({{"room", at_cap}, {"id", 1}});
    ids.note({{"room", at_cap + "n"}, {"id", 2}});
    ids.note({{"room", cyrillic}, {"id", 3}});
    EXPECT_EQ(ids.snapshot(), (std::map<std::string, std::uint64_t>{{at_cap, 1}}));

    // Full: a new room pushes out the one whose last message came longest ago; a message of a
    // room counts as activity even when its id is not higher.
    RoomMessageIds full;
    auto name = [](std::size_t i) { return "r" + std::to_string(100 + i); };
    // Every room holds id 50, filling the table to kMaxRooms.
    for (std::size_t i = 0; i < Ids::kMaxRooms; ++i) full.note({{"room", name(i)}, {"id", 50}});
    // The id 7 is lower, so 50 stays, but room name(0) becomes the most recently active.
    full.note({{"room", name(0)}, {"id", 7}});
    // With the table full, the new room evicts name(1), now the least recently active.
    full.note({{"room", "new"}, {"id", 1}});
    auto kept = full.snapshot();
    EXPECT_EQ(kept.size(), Ids::kMaxRooms);
    EXPECT_EQ(kept.count(name(1)), 0u);
    EXPECT_EQ(kept.at(name(0)), 50u);
    EXPECT_EQ(kept.at("new"), 1u);
    // The next new room evicts name(2), and name(0) survives because of its refresh.
    full.note({{"room", "newer"}, {"id", 1}});
    EXPECT_EQ(full.snapshot().count(name(2)), 0u);
    EXPECT_EQ(full.snapshot().count(name(0)), 1u);
    // A room over the cap changes nothing of what is kept.
    full.note({{"room", at_cap + "x"}, {"id", 9}});
    EXPECT_EQ(full.snapshot().size(), Ids::kMaxRooms);
    EXPECT_EQ(full.snapshot().count(name(3)), 1u);
}

// kMaxAfterTextBytes is exactly the length of the worst case built here, not merely an upper bound
// above it.
TEST(RoomMessageIds, TheAfterTextOfAFloodStaysUnderItsMaximum) {
    using Ids = RoomMessageIds;
    // The longest text there can be: every room at the cap, every byte percent-encoded, every id
    // of 20 digits.
    RoomMessageIds worst;
    for (int flood = 0; flood < 3; ++flood) {
        // Each room ends in a distinct second byte starting at 0xb0, which gives kMaxRooms
        // different names. Three passes with UINT64_MAX show that repeats do not grow the text.
        for (unsigned char letter = 0xb0; letter < 0xb0 + Ids::kMaxRooms; ++letter) {
            std::string room;
            while (room.size() + 2 < Ids::kMaxRoomNameBytes) room += "\xd0\xb9";
            room += "\xd0";
            room += static_cast<char>(letter);
            worst.note({{"room", room}, {"id", UINT64_MAX}});
        }
    }
    EXPECT_EQ(worst.after_text().size(), Ids::kMaxAfterTextBytes);

    // A flood of new rooms: 10,000 short ones, each after a long one. The last 32 short ones are
    // kept, in byte order, percent-encoded.
    RoomMessageIds ids;
    // Each long room is over the name cap, so it is ignored and evicts nothing. Each short room
    // pushes out the oldest, leaving the last kMaxRooms.
    for (int i = 0; i < 10000; ++i) {
        ids.note({{"room", std::string(2000, 'L') + std::to_string(i)}, {"id", i}});
        ids.note({{"room", "room " + std::to_string(10000 + i)}, {"id", i}});
    }
    const std::string after = ids.after_text();
    EXPECT_LE(after.size(), Ids::kMaxAfterTextBytes);
    std::string expected;
    // The short names all have the same length, so byte order matches numeric order, and the space
    // is encoded as %20.
    for (int i = 10000 - static_cast<int>(Ids::kMaxRooms); i < 10000; ++i) {
        if (!expected.empty()) expected += ',';
        expected += "room%20" + std::to_string(10000 + i) + ":" + std::to_string(i);
    }
    EXPECT_EQ(after, expected);
}

TEST(SseParser, HostileDataIsRefusedWithAReasonOthersDroppedSilently) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Nesting past 64 levels and data over 4 MiB (3 MiB plus 2 MiB) are refused, and the reason is
    // kept for take_refusal. Invalid JSON and a nameless event are dropped with no reason, even
    // when the nameless data is deeply nested.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> refusal;
    } cases[] = {
        {"nested 100,000 levels",
         {"event: deep", "data: " + deep, ""},
         "an event was dropped: its data is nested deeper than 64 levels"},
        {"nested 65 levels",
         {"event: deep", "data: " + std::string(65, '[') + std::string(65, ']'), ""},
         "an event was dropped: its data is nested deeper than 64 levels"},
        {"over the data cap",
         {"event: big", "data: " + std::string(3 << 20, '1'), "data: " + std::string(2 << 20, '1'),
          ""},
         "an event was dropped: its data is larger than 4 MiB"},
        {"not JSON", {"event: bad", "data: {nope", ""}, std::nullopt},
        {"deep but nameless", {"data: " + deep, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SseParser parser;
        // No line of a bad event may yield an event, not even the empty line that ends it.
        for (const auto& line : c.lines) EXPECT_FALSE(parser.feed_line(line).has_value());
        EXPECT_EQ(parser.take_refusal(), c.refusal);
        EXPECT_EQ(parser.take_refusal(), std::nullopt);  // told once
        // The next event is clean.
        parser.feed_line("event: ok");
        parser.feed_line("data: [[1]]");
        auto next = parser.feed_line("");
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->data, json::parse("[[1]]"));
    }
}

// A sender that outruns its receiver waits once the queue holds its cap of messages or bytes;
// the receiver drains what is queued in batches, every message in order.
TEST(StreamChannel, CapsTheQueueByCountAndBytesAndDrainsInBatches) {
    // A count cap of 3 bounds each batch at 3. A 25-byte cap holds two 10-byte messages, since 20
    // fits and 30 does not. A single 40-byte message exceeds the cap but is still let through, one
    // per batch.
    const struct {
        const char* name;
        StreamChannelCaps caps;
        std::size_t message_bytes;
        std::size_t most_queued;
    } cases[] = {
        {"count", {3, 1 << 20}, 10, 3},
        {"bytes", {1000, 25}, 10, 2},
        {"one message over the byte cap still passes alone", {1000, 25}, 40, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamChannel channel(c.caps);
        constexpr int kCount = 200;
        std::thread sender([&] {
            for (int i = 0; i < kCount; ++i) {
                StreamMessage m;
                m.text = std::to_string(i);
                // Pads the number with spaces to the row's size, and stoi reads the leading digits
                // only.
                m.text.resize(c.message_bytes, ' ');
                ASSERT_TRUE(channel.send(std::move(m)));
            }
            channel.sender_done();
        });
        int next = 0;
        std::vector<StreamMessage> batch;
        for (;;) {
            batch.clear();
            // Waits up to 1000 ms for up to 1000 messages. Closed arrives only after sender_done
            // and after every message was received, as the final count check confirms.
            auto got = channel.receive_batch(std::chrono::milliseconds(1000), 1000, batch);
            if (got == StreamChannel::Got::Closed) break;
            EXPECT_LE(batch.size(), c.most_queued);
            for (const auto& m : batch) EXPECT_EQ(std::stoi(m.text), next++);
        }
        sender.join();
        EXPECT_EQ(next, kCount);
    }
}

TEST(StreamChannel, ClosingReleasesAWaitingSender) {
    // A cap of one message, so the first send fills the queue.
    StreamChannel channel(StreamChannelCaps{1, 1 << 20});
    ASSERT_TRUE(channel.send(StreamMessage{}));
    // This send cannot enqueue. Whether close comes before it or while it waits, the send returns
    // false, and so does any send after close.
    std::thread sender([&] { EXPECT_FALSE(channel.send(StreamMessage{})); });
    channel.close();
    sender.join();
    EXPECT_FALSE(channel.send(StreamMessage{}));
}

// stream_route_target reduces a base URL to host:port, drops any path, and uses 443 for https when
// no port is given.
TEST(StreamRoute, TargetOfABase) {
    EXPECT_EQ(stream_route_target("https://ladder.example"), "ladder.example:443");
    EXPECT_EQ(stream_route_target("https://ladder.example/sub/"), "ladder.example:443");
    EXPECT_EQ(stream_route_target("http://127.0.0.1:8080"), "127.0.0.1:8080");
}

}  // namespace
}  // namespace tevra::core
