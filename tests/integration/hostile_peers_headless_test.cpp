// The real tevra-headless against hostile peers speaking the real protocols over loopback: the
// community service (every kind of answer the page asks for, the launcher-room calls and the
// event stream) and the code host (news, events). Each row attacks one way — JSON nested 100,000
// and 1,000,000 levels, a huge or endless answer, endless trailer lines, a slow answer, a storm of
// 503s, a flood of tiny stream events, one-byte keep-alives, chat rooms without end, sign-in
// tokens that would split a header — and checks that the process stays alive, answers a bridge
// call while the attack goes on, keeps its memory bounded, and fails a command with a clear
// English error instead of a parser's or a library's words.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/community/sse.h"
#include "tests/support/bridge_events.h"
#include "tests/support/fake_code_hosting.h"
#include "tests/support/fake_community.h"
#include "tests/support/fake_community_feedback.h"
#include "tests/support/fake_community_nettest.h"
#include "tests/support/fake_community_rooms.h"
#include "tests/support/headless_process.h"
#include "tests/support/headless_test.h"
#include "tests/support/resident_memory.h"
#include "tests/support/temp_dir.h"

namespace tevra::headless_test {
namespace {

// Every wait of the launcher scaled down 20 times: the stream's 60 s read silence becomes 3 s,
// whole-request limits 1 s (their floor).
constexpr double kTimeScale = 0.05;
// Generous: the launcher needs a few tens of MiB; an unbounded queue or a copy of a 300 MB
// answer passes this in seconds.
constexpr std::size_t kPeakMemoryBound = 200u << 20;
constexpr const char* kToken = "hostile-table-token";
constexpr const char* kStream = "/ladder/api/c/stream";

std::string deep_json(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// One event whose data is `data`, cut into "data:" lines of at most 512 KiB (the reader's line
// cap is 1 MiB; the parts are joined again).
std::string event_text(const std::string& name, const std::string& data) {
    std::string out = "event: " + name + "\n";
    for (std::size_t at = 0; at < data.size(); at += 512 * 1024) {
        out += "data: " + data.substr(at, 512 * 1024) + "\n";
    }
    return out + "\n";
}

// The hostile peers: one community host with every area's routes (so each call reaches a route
// whose scripted fault then answers), and the code host.
struct Peers {
    test::FakeRoomsLadder ladder;  // outlives the community host that serves it
    test::NodeQualityService nq;
    std::shared_ptr<test::FeedbackDesk> desk = std::make_shared<test::FeedbackDesk>();
    test::FakeCommunity community{1};
    test::FakeCodeHosting hosting;

    Peers() {
        community.add_routes(nq.routes());
        test::add_room_routes(community, ladder);
        community.add_routes(test::feedback_routes(desk));
        community.add_session(kToken, {"76561198000000077", "Signed In", ""});
    }
    json endpoints() const {
        json e = test::closed_endpoints(community.hosts(), kTimeScale);
        e.update(hosting.endpoint_keys());
        return e;
    }
};

// A launcher signed in with `token`; with `steam`, this computer has a Steam account (for the
// silent sign-in).
struct Launcher {
    test::TempDir home;
    std::unique_ptr<test::HeadlessProcess> process;

    explicit Launcher(const Peers& peers, const std::string& token = kToken, bool steam = false) {
        fs::create_directories(data());
        test::write_file(data() / "settings.json", json{{"c_token", token}}.dump());
        if (steam) {
            const fs::path config = home.path() / ".steam" / "steam" / "config";
            fs::create_directories(config);
            fs::create_directories(home.path() / ".steam" / "steam" / "steamapps");
            test::write_file(config / "loginusers.vdf",
                             "\"users\"\n{\n\t\"76561198000000042\"\n\t{\n\t\t\"AccountName\"\t"
                             "\"local\"\n\t\t\"MostRecent\"\t\"1\"\n\t}\n}\n");
        }
        process =
            std::make_unique<test::HeadlessProcess>(kHeadless, home.path(), peers.endpoints());
    }
    fs::path data() const { return home.path() / "data" / "TevraLauncher"; }
    std::string log() const { return test::read_text(data() / "community.log"); }
    bool wait_log(const std::string& pattern, std::chrono::milliseconds limit) const {
        return test::wait_for_log(data(), pattern, limit);
    }

    // A bridge call answered now: the process is alive and its loop is not stuck.
    void expect_answers(const std::string& row) {
        json up = process->invoke("c_stream_up");
        EXPECT_EQ(up.value("ok", false), true) << row << ": " << up.dump();
    }

    // Runs `cmd` while asking another bridge call again and again until it is answered.
    json call_under_attack(const std::string& cmd, const json& args, const std::string& row) {
        auto pending = std::async(std::launch::async, [&] { return process->invoke(cmd, args); });
        do {
            expect_answers(row);
        } while (pending.wait_for(50ms) != std::future_status::ready);
        return pending.get();
    }

    bool wait_stream_up(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (process->invoke("c_stream_up")["value"] != true) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    void expect_survived(const std::string& row) {
        ASSERT_TRUE(process->alive()) << row;
        expect_answers(row);
        if (const std::uint64_t bound = test::resident_bound(kPeakMemoryBound)) {
            EXPECT_LT(process->peak_resident_bytes(), bound)
                << row << ": peak " << (process->peak_resident_bytes() >> 20) << " MiB";
        }
    }
};

// A failure a player can read: never a parser's message or a transport library's words.
// `expected` lists the texts one of which it holds.
void expect_clear_error(const json& answer, const std::vector<std::string>& expected,
                        const std::string& row) {
    ASSERT_EQ(answer.value("ok", true), false) << row << ": " << answer.dump().substr(0, 300);
    const std::string error = answer.value("error", "");
    bool found = false;
    for (const auto& text : expected) found = found || error.find(text) != std::string::npos;
    EXPECT_TRUE(found) << row << ": " << error;
    for (const char* raw : {"parse error", "json.exception", "unexpected end",
                            "Timeout was reached", "Operation ", "Network: ", "curl"}) {
        EXPECT_EQ(error.find(raw), std::string::npos) << row << ": " << error;
    }
}

// --- The community service's answers and the launcher-room calls.

struct Target {
    const char* cmd;
    json args;
    const char* path;
    // The command's own text where its contract fixes one (else the attack's).
    const char* fixed_error = nullptr;
};

const std::vector<Target>& targets() {
    static const std::vector<Target> list = {
        {"c_api", {{"path", "msgs?room=ru"}}, "/ladder/api/c/msgs"},
        {"c_api", {{"path", "online"}}, "/ladder/api/c/online"},
        {"mm_live", json::object(), "/ladder/api/mm/live"},
        {"rooms_live", json::object(), "/ladder/api/rooms"},
        {"lroom_list", json::object(), "/ladder/api/lroom/list"},
        {"lroom_api", {{"verb", "get"}}, "/ladder/api/lroom/get"},
        {"fb_thread", json::object(), "/ladder/api/fb/thread"},
        {"fb_send", {{"text", "hello"}, {"images", json::array()}}, "/ladder/api/fb/send"},
        // The connection test's upload of its marks goes through the same call.
        {"nq_api", {{"verb", "marks"}}, "/ladder/api/nq/marks", "the server does not answer"},
    };
    return list;
}

enum class Attack { Deep100k, Deep1M, Huge, Endless, Slow, Storm503, EndlessTrailers };

struct AttackRow {
    const char* name;
    Attack attack;
    // What the failed command says (one of these: a body cut at its cap on a machine too
    // loaded to take 10 MiB within the call's time limit fails on the limit instead).
    std::vector<std::string> errors;
};

using HostileCommunity = NeedsHeadless<::testing::TestWithParam<AttackRow>>;

void poison(test::FakeCommunity& fake, const std::string& path, Attack attack) {
    switch (attack) {
        case Attack::Deep100k:
            fake.answer_raw(0, path, deep_json(100000), 200, "application/json");
            break;
        case Attack::Deep1M:
            fake.answer_raw(0, path, deep_json(1000000), 200, "application/json");
            break;
        case Attack::Huge: fake.answer_huge(0, path, std::size_t{300} << 20); break;
        case Attack::Endless: fake.answer_endless(0, path); break;
        case Attack::Slow: fake.answer_drip(0, path, 100ms); break;
        case Attack::Storm503: fake.fail(0, path, 503); break;
        case Attack::EndlessTrailers: fake.answer_endless_trailers(0, path, "{}"); break;
    }
}

TEST_P(HostileCommunity, EveryAnswerKindFailsClearlyAndTheProcessStaysSmallAndAnswering) {
    const AttackRow& attack = GetParam();
    Peers peers;
    if (attack.attack == Attack::Storm503) {
        test::StreamPlan full;
        full.status = 503;
        peers.community.set_default_stream(full);
    }
    peers.community.start();
    Launcher launcher(peers);
    for (const Target& target : targets()) {
        const std::string row =
            std::string(attack.name) + " / " + target.cmd + " " + target.args.dump();
        poison(peers.community, target.path, attack.attack);
        json answer = launcher.call_under_attack(target.cmd, target.args, row);
        expect_clear_error(
            answer,
            target.fixed_error ? std::vector<std::string>{target.fixed_error} : attack.errors, row);
        launcher.expect_survived(row);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileCommunity,
    ::testing::Values(
        AttackRow{"Deep100k", Attack::Deep100k, {"nested deeper than 64 levels"}},
        AttackRow{"Deep1M", Attack::Deep1M, {"nested deeper than 64 levels"}},
        AttackRow{"Huge", Attack::Huge, {"larger than 10 MiB", "did not answer in time"}},
        AttackRow{"Endless", Attack::Endless, {"larger than 10 MiB", "did not answer in time"}},
        AttackRow{"Slow", Attack::Slow, {"did not answer in time"}},
        AttackRow{"Storm503", Attack::Storm503, {"status code 503"}},
        AttackRow{"EndlessTrailers",
                  Attack::EndlessTrailers,
                  {"the community service sent too many or too large headers"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The event stream.

class HostileStream : public NeedsHeadless<> {
protected:
    // Starts the launcher against a service whose first event stream plays `plan`, held until
    // the page's event stream is open, so the page sees every event the stream brings.
    void start_with_stream(const test::StreamPlan& plan) {
        peers.community.queue_stream(plan);
        peers.community.hold_streams();
        peers.community.start();
        launcher = std::make_unique<Launcher>(peers);
        events = std::make_unique<test::BridgeEvents>(launcher->process->port(),
                                                      launcher->process->token());
        ASSERT_TRUE(events->wait_open(10s));
        peers.community.release_streams();
    }

    Peers peers;
    std::unique_ptr<Launcher> launcher;
    std::unique_ptr<test::BridgeEvents> events;
};

TEST_F(HostileStream, DeepEventsAreDroppedAndLoggedAndTheStreamGoesOn) {
    test::StreamPlan plan;
    plan.steps = {
        test::StreamStep::event("first", {{"n", 1}}),
        test::StreamStep::raw(event_text("deep", deep_json(100000))),
        test::StreamStep::raw(event_text("deeper", deep_json(1000000))),
        test::StreamStep::event("after", {{"n", 2}}),
    };
    ASSERT_NO_FATAL_FAILURE(start_with_stream(plan));

    auto named = [](const test::BridgeEvents::Events& all, const std::string& name) {
        for (const auto& [n, payload] : all) {
            if (n == "c_ev" && payload.value("e", "") == name) return true;
        }
        return false;
    };
    ASSERT_TRUE(events->wait([&](const auto& all) { return named(all, "after"); }, 20s));
    const auto all = events->events();
    EXPECT_TRUE(named(all, "first"));
    EXPECT_FALSE(named(all, "deep"));
    EXPECT_FALSE(named(all, "deeper"));
    // Both came on the one connection, which stayed up.
    EXPECT_EQ(peers.community.requests_to(kStream).size(), 1u);
    EXPECT_EQ(launcher->process->invoke("c_stream_up")["value"], true);
    EXPECT_TRUE(
        launcher->wait_log("stream " + peers.community.host(0) +
                               ": an event was dropped: its data is nested deeper than 64 levels",
                           5s));
    launcher->expect_survived("deep events");
}

TEST_F(HostileStream, EndlessTrailersEndEachConnectionWithAClearLogLine) {
    // Every connection brings one event, then trailer lines for as long as the launcher reads.
    peers.community.answer_endless_trailers(0, kStream,
                                            test::StreamStep::event("hello", {{"n", 1}}).text);
    peers.community.start();
    launcher = std::make_unique<Launcher>(peers);
    const std::string line = "stream down " + peers.community.host(0) +
                             ": read: the community service sent too many or too large headers";
    bool logged = false;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !logged && std::chrono::steady_clock::now() < until;) {
        launcher->expect_answers("endless trailers");
        logged = launcher->wait_log(line, 200ms);
    }
    EXPECT_TRUE(logged) << launcher->log();
    launcher->expect_survived("endless trailers");
}

// Reads the bridge's event stream and throws it away, as a page that keeps up would.
class PageDrain {
public:
    PageDrain(int port, const std::string& token) {
        reader_ = std::thread([this, port, token] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(20, 0);
            const httplib::Headers headers{{"X-Bridge-Token", token}};
            while (!stop_.load()) {
                (void)client.Get("/bridge/events", headers, [this](const char*, std::size_t n) {
                    bytes_ += n;
                    return !stop_.load();
                });
            }
        });
    }
    ~PageDrain() {
        stop_.store(true);
        reader_.join();
    }
    std::uint64_t bytes() const { return bytes_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::thread reader_;
};

using StreamFlood = NeedsHeadless<::testing::TestWithParam<bool>>;

TEST_P(StreamFlood, TinyEventsAsFastAsTheLinkTakesThemKeepMemoryBounded) {
    const bool page_listening = GetParam();
    Peers peers;
    std::string block;
    while (block.size() < 64 * 1024) block += "event: p\ndata: 1\n\n";
    test::StreamPlan flood;
    flood.steps = {test::StreamStep::repeat(block, -1)};
    peers.community.set_default_stream(flood);
    peers.community.start();
    Launcher launcher(peers);
    std::unique_ptr<PageDrain> page;
    if (page_listening) {
        page = std::make_unique<PageDrain>(launcher.process->port(), launcher.process->token());
    }
    ASSERT_TRUE(peers.community.wait_open_streams(1, 20s));
    // The flood goes on for a while (an unbounded queue grew by about 90 MB a second); the
    // bridge answers all along.
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until) {
        launcher.expect_answers("flood");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(launcher.process->invoke("c_stream_up")["value"], true);
    launcher.expect_survived(page_listening ? "flood, page listening" : "flood, no page");
    if (page) {
        EXPECT_GT(page->bytes(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Page, StreamFlood, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Listening" : "Absent");
});

TEST_F(HostileStream, OneByteKeepAlivesKeepALiveStreamUp) {
    // The read silence is 3 s here; a keep-alive of one byte comes every 1.2 s — far below one
    // byte a second on average, but never silent for the limit.
    test::StreamPlan plan;
    plan.steps = {
        test::StreamStep::event("first", {{"n", 1}}),
        test::StreamStep::repeat("\n", 6, 1200ms),
        test::StreamStep::event("after", {{"n", 2}}),
        test::StreamStep::repeat("\n", -1, 1200ms),
    };
    ASSERT_NO_FATAL_FAILURE(start_with_stream(plan));
    ASSERT_TRUE(events->wait(
        [](const auto& all) {
            for (const auto& [n, payload] : all) {
                if (n == "c_ev" && payload.value("e", "") == "after") return true;
            }
            return false;
        },
        30s));
    EXPECT_EQ(peers.community.requests_to(kStream).size(), 1u);
    EXPECT_EQ(launcher->log().find("stream down"), std::string::npos) << launcher->log();
    std::size_t ups = 0;
    for (const auto& [n, payload] : events->events()) ups += n == "c_stream" ? 1 : 0;
    EXPECT_EQ(ups, 1u) << "the stream flapped";
    launcher->expect_survived("keep-alives");
}

// --- Chat rooms without end: the stream's resume request stays bounded and is sent.

std::string long_room(int n) { return std::string(2000, 'L') + std::to_string(n); }
std::string short_room(int n) { return "room-" + std::to_string(n); }

// What the resume request asks once the short rooms up to `last` came (each after a long one,
// whose name is over the cap): the newest of them, as many as are kept, in byte order.
std::string kept_after(int last) {
    std::string out;
    for (int n = last + 1 - static_cast<int>(core::RoomMessageIds::kMaxRooms); n <= last; ++n) {
        out += (out.empty() ? "" : ",") + short_room(n) + ":" + std::to_string(n);
    }
    return out;
}

// The stream requests from the `from`th on come; the last is answered, and its `after` is the
// bounded one the messages left.
void expect_resumed(Launcher& launcher, test::FakeCommunity& fake, std::size_t from,
                    const std::string& after, const std::string& row) {
    ASSERT_TRUE(fake.wait_requests(kStream, from + 1, 20s)) << row << ": no stream request came";
    EXPECT_TRUE(launcher.wait_stream_up(20s)) << row;
    const auto last = fake.requests_to(kStream).back();
    EXPECT_EQ(last.query.at("after"), after) << row;
    EXPECT_LE(last.target.size(),
              std::string(kStream).size() + 7 + core::RoomMessageIds::kMaxAfterTextBytes);
    launcher.expect_survived(row);
}

TEST_F(HostileStream, AFloodOfMessagesInNewRoomsLeavesTheResumeRequestBoundedAndSent) {
    std::string flood;
    for (int n = 0; n < 20000; ++n) {
        flood += test::StreamStep::event("msg", {{"room", long_room(n)}, {"id", n}}).text;
        flood += test::StreamStep::event("msg", {{"room", short_room(n)}, {"id", n}}).text;
    }
    test::StreamPlan plan;
    plan.steps = {test::StreamStep::raw(std::move(flood)), test::StreamStep::close()};
    peers.community.queue_stream(std::move(plan));
    peers.community.start();
    launcher = std::make_unique<Launcher>(peers);
    // The first connection brings the flood and closes; the bridge answers all along, until the
    // next connection asks to resume.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!peers.community.wait_requests(kStream, 2, 50ms) &&
           std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(launcher->process->alive());
        launcher->expect_answers("msg flood");
    }
    expect_resumed(*launcher, peers.community, 1, kept_after(19999), "msg flood");
}

TEST_F(HostileStream, AHugeHistoryOfNewRoomsThenASignInLeavesTheResumeRequestBoundedAndSent) {
    // 4,500 rooms of 2,000 bytes and 100 short ones: 9 MB, under the answer cap.
    json msgs = json::array();
    for (int n = 0; n < 4500; ++n) msgs.push_back({{"id", n}, {"room", long_room(n)}});
    for (int n = 0; n < 100; ++n) msgs.push_back({{"id", n}, {"room", short_room(n)}});
    peers.community.answer_raw(0, "/ladder/api/c/msgs", json{{"msgs", msgs}}.dump(), 200,
                               "application/json");
    peers.community.start();
    launcher = std::make_unique<Launcher>(peers, kToken, /*steam=*/true);
    ASSERT_TRUE(peers.community.wait_open_streams(1, 20s));
    json history = launcher->call_under_attack("c_api", {{"path", "msgs?room=all"}}, "history");
    ASSERT_EQ(history.value("ok", false), true) << history.dump().substr(0, 300);
    const std::size_t before = peers.community.requests_to(kStream).size();
    json signed_in = launcher->call_under_attack("c_login_local", json::object(), "sign-in");
    ASSERT_EQ(signed_in["value"]["signed_in"], true) << signed_in.dump();
    expect_resumed(*launcher, peers.community, before, kept_after(99), "history, then sign-in");
    EXPECT_NE(peers.community.requests_to(kStream).back().header("X-Token"), kToken);
}

// --- Sign-in tokens that would split the stream's request header or outgrow it.

enum class TokenWay { Claim, Local, Stored };

struct TokenRow {
    const char* name;
    TokenWay way;
    std::string token;
    const char* error;  // what the sign-in fails with (none: stored by an older run)
};

using HostileToken = NeedsHeadless<::testing::TestWithParam<TokenRow>>;

TEST_P(HostileToken, IsRefusedKeptOutOfEveryRequestAndTheStreamGoesOn) {
    const TokenRow& row = GetParam();
    Peers peers;
    const json accepted = {{"ok", true}, {"token", row.token}, {"steam", "76561198000000042"}};
    if (row.way == TokenWay::Claim) {
        peers.community.answer_raw(0, "/ladder/api/c/claim", accepted.dump(), 200,
                                   "application/json");
    }
    if (row.way == TokenWay::Local) peers.community.set_local_answer(accepted);
    peers.community.start();
    const bool stored = row.way == TokenWay::Stored;
    Launcher launcher(peers, stored ? row.token : kToken, /*steam=*/true);
    ASSERT_TRUE(peers.community.wait_open_streams(1, 20s));
    if (!stored) {
        json answer = launcher.call_under_attack(
            row.way == TokenWay::Claim ? "c_login" : "c_login_local", json::object(), row.name);
        expect_clear_error(answer, {row.error}, row.name);
    }
    // The stream comes back with the sign-in that was there before (none for a bad stored one).
    const std::size_t before = peers.community.requests_to(kStream).size();
    peers.community.close_streams();
    ASSERT_TRUE(peers.community.wait_requests(kStream, before + 1, 20s));
    EXPECT_TRUE(launcher.wait_stream_up(20s));
    const auto last = peers.community.requests_to(kStream).back();
    EXPECT_EQ(last.has_header("X-Token"), !stored);
    if (!stored) {
        EXPECT_EQ(last.header("X-Token"), kToken);
    }
    for (const auto& r : peers.community.requests()) {
        EXPECT_FALSE(r.has_header("X-Injected")) << row.name << ": " << r.path;
    }
    EXPECT_EQ(launcher.process->invoke("c_status")["value"]["signed_in"], !stored);
    EXPECT_LT(fs::file_size(launcher.data() / "settings.json"), 64u << 10);
    launcher.expect_survived(row.name);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, HostileToken,
    ::testing::Values(TokenRow{"ClaimWithCrLf", TokenWay::Claim, "T\r\nX-Injected: yes",
                               "unusable sign-in token"},
                      TokenRow{"LocalOf5MB", TokenWay::Local, std::string(5u << 20, 'a'),
                               "longer than 4096 bytes"},
                      TokenRow{"StoredWithCrLf", TokenWay::Stored, "T\r\nX-Injected: yes",
                               nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The code host: release news and the events file.

enum class HostAttack { Deep100k, Deep1M, Endless, Storm503 };

struct HostRow {
    const char* name;
    HostAttack attack;
    const char* news_log;  // the news line the bad answer leaves, or none
};

using HostileCodeHost = NeedsHeadless<::testing::TestWithParam<HostRow>>;

TEST_P(HostileCodeHost, NewsAndEventsFallBackAndTheProcessStaysSmallAndAnswering) {
    const HostRow& row = GetParam();
    Peers peers;
    test::FakeCodeHosting::Reply reply;
    switch (row.attack) {
        case HostAttack::Deep100k: reply = {200, deep_json(100000)}; break;
        case HostAttack::Deep1M: reply = {200, deep_json(1000000)}; break;
        case HostAttack::Endless: reply = {200, "", true}; break;
        case HostAttack::Storm503: reply = {503, "busy"}; break;
    }
    for (const char* slug : {"qorvel/brenn", "qorvel/Halden"}) {
        peers.hosting.set_releases_reply(slug, reply);
    }
    using Host = test::FakeCodeHosting::Host;
    for (Host host : {Host::Raw, Host::Cdn}) {
        peers.hosting.set_file_reply(host, "qorvel/brenn", "events.json", reply);
    }
    peers.community.start();
    Launcher launcher(peers);

    json events = launcher.call_under_attack("events_get", json::object(), row.name);
    ASSERT_EQ(events.value("ok", false), true) << events.dump().substr(0, 300);
    EXPECT_EQ(events["value"]["source"], "built-in") << row.name;
    if (row.news_log != nullptr) {
        EXPECT_TRUE(launcher.wait_log(
            std::string("news: the code-hosting service's answer could not be read \\(") +
                row.news_log,
            20s))
            << row.name << "\n"
            << launcher.log();
    }
    launcher.expect_survived(row.name);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileCodeHost,
    ::testing::Values(HostRow{"Deep100k", HostAttack::Deep100k, "nested deeper than 64 levels"},
                      HostRow{"Deep1M", HostAttack::Deep1M, "nested deeper than 64 levels"},
                      HostRow{"Endless", HostAttack::Endless, "larger than 10 MiB"},
                      HostRow{"Storm503", HostAttack::Storm503, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tevra::headless_test
