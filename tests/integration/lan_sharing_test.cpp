// LAN sharing over real sockets on loopback: discovery, the blob server and the client's
// fall-backs against scripted peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/lan/lan.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

// The LAN sharing switch the pieces under test read; each test sets it before use.
LanSwitch sharing{true};

using namespace std::chrono_literals;
using platform::Ipv4Endpoint;
using platform::Ipv4Socket;

// Views the string's bytes without copying; the span is valid only while s is.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reproducible content as text, for comparing with what lands in files.
std::string random_text(std::size_t n, std::uint64_t seed) {
    auto bytes = test::pseudo_random_bytes(n, seed);
    return std::string(bytes.begin(), bytes.end());
}

// SHA-256 of the text; its sha_hex form is also the blob's name on the server and in requests.
Digest digest_of(const std::string& s) { return sha256(bytes_of(s)); }

// A TCP listener on one loopback address (127.x.y.z), for peers that share a port.
class ScriptedPeer {
public:
    // `answer` gets the accepted connection's descriptor after the request line was read.
    ScriptedPeer(const char* address, std::uint16_t port, std::function<void(int)> answer)
        : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        // Lets the address be bound again while an earlier connection on it lingers in TIME_WAIT.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // Each peer binds its own 127.x address, so two peers can listen on the same port number,
        // as LAN peers do.
        inet_pton(AF_INET, address, &a.sin_addr);
        // True only if both bind and listen succeeded; tests check bound() before counting on the
        // peer.
        bound_ =
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
        socklen_t len = sizeof a;
        // With port 0 the kernel picks a free port; getsockname reads it back for port().
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Connections are accepted and answered one at a time on this thread, so a slow answer
        // delays any later connection.
        thread_ = std::thread([this] {
            while (true) {
                int c = ::accept(fd_, nullptr, nullptr);
                // accept fails once the destructor shuts the listener down, which ends the loop.
                if (c < 0) return;
                char buf[512];
                std::string got;
                // Reads until the blank line that ends the headers, or until the client closes or
                // errors; the request is never checked, so every connection gets the same scripted
                // answer.
                while (got.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    got.append(buf, static_cast<std::size_t>(n));
                }
                // Counted before answering, so requests() includes a connection even if answering
                // it fails.
                requests_ += 1;
                answer_(c);
                ::close(c);
            }
        });
    }
    // Shutting the listener down wakes the blocked accept; without it join would wait forever.
    ~ScriptedPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }
    // Atomic because the accept thread writes the count while the test thread reads it.
    int requests() const { return requests_.load(); }

private:
    std::function<void(int)> answer_;
    int fd_ = -1;
    bool bound_ = false;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// MSG_NOSIGNAL makes a send to a peer that already closed fail with an error instead of raising
// SIGPIPE, which would end the test process.
void send_text(int fd, std::string_view text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// E.g. answer_200(5) gives "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n";
// the header name can be swapped to test case handling.
std::string answer_200(std::size_t length, const char* header = "Content-Length") {
    return "HTTP/1.1 200 OK\r\n" + std::string(header) + ": " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
}

class LanClientTest : public ::testing::Test {
protected:
    // Tests flip the shared switch, so each one starts with sharing on.
    void SetUp() override { sharing = true; }

    // Fetches `content` from the given peers into a fresh file and answers (result, file bytes).
    std::pair<bool, std::string> fetch(const std::vector<Ipv4Endpoint>& peers,
                                       const std::string& content, LanClientOptions o = {}) {
        std::error_code ec;
        // count_ gives each fetch its own file: out0, out1, and so on.
        auto path = dir_ / ("out" + std::to_string(count_++));
        platform::File out = platform::File::create(path, ec);
        std::atomic<bool> cancel{false};
        bool ok =
            fetch_from_peers(peers, o, digest_of(content), content.size(), out, cancel, sharing);
        out.close(ec);
        // The file is returned even on failure, so a test can inspect a partial write.
        return {ok, test::read_text(path)};
    }

    test::TempDir dir_;
    int count_ = 0;
};

TEST_F(LanClientTest, FaultyPeersFallBackToTheNextOneAndABrokenBodyEndsTheAttempt) {
    const std::string content = random_text(300000, 7);
    auto good = [&](int fd) {
        send_text(fd, answer_200(content.size()));
        send_text(fd, content);
    };
    // first scripts the first peer's answer; fetched is the expected result, second_asked how many
    // requests the good second peer should get.
    struct Case {
        const char* name;
        std::function<void(int)> first;
        bool fetched;
        int second_asked;
    };
    // The first four cases expect the client to drop the first peer and get the content from the
    // second; a body that ends early instead ends the whole fetch without asking the second peer.
    std::vector<Case> cases{
        {"wrong_length", [&](int fd) { send_text(fd, answer_200(content.size() + 1) + content); },
         true, 1},
        {"lower_case_header",
         [&](int fd) { send_text(fd, answer_200(content.size(), "content-length") + content); },
         true, 1},
        {"not_found", [&](int fd) { send_text(fd, std::string(kLanNotFound)); }, true, 1},
        {"garbage_status", [&](int fd) { send_text(fd, "HELLO\r\n\r\n"); }, true, 1},
        {"closes_after_half",
         [&](int fd) {
             // Only half the body is sent; the connection closes when the answer returns.
             send_text(fd, answer_200(content.size()));
             send_text(fd, content.substr(0, content.size() / 2));
         },
         false, 0},
    };
    for (const Case& c : cases) {
        ScriptedPeer first("127.0.0.2", 0, c.first);
        ScriptedPeer second("127.0.0.3", first.port(), good);
        ASSERT_TRUE(first.bound() && second.bound()) << c.name;
        auto [ok, bytes] = fetch({*Ipv4Endpoint::parse("127.0.0.2", first.port()),
                                  *Ipv4Endpoint::parse("127.0.0.3", first.port())},
                                 content);
        EXPECT_EQ(ok, c.fetched) << c.name;
        // Bytes are compared only on success, since a failed fetch may leave a partial file.
        if (ok) {
            EXPECT_TRUE(bytes == content) << c.name;
        }
        EXPECT_EQ(second.requests(), c.second_asked) << c.name;
    }
}

// At one byte per 20 ms the 400 bytes would take about 8 s, while a 300 ms base and 0 ms per MiB
// make the deadline 300 ms in all, so the fetch must give up partway.
TEST_F(LanClientTest, APeerThatTricklesPastTheDeadlineFails) {
    const std::string content = random_text(400, 3);
    std::atomic<bool> stop{false};
    ScriptedPeer slow("127.0.0.2", 0, [&](int fd) {
        send_text(fd, answer_200(content.size()));
        for (char c : content) {
            // Lets the peer thread stop trickling once the fetch has returned, so the test does
            // not wait out the remaining bytes.
            if (stop) return;
            send_text(fd, std::string(1, c));
            std::this_thread::sleep_for(20ms);
        }
    });
    LanClientOptions o;
    o.transfer_deadline_base = 300ms;
    o.transfer_deadline_per_mib = 0ms;
    auto [ok, bytes] = fetch({*Ipv4Endpoint::parse("127.0.0.2", slow.port())}, content, o);
    stop = true;
    EXPECT_FALSE(ok);
    EXPECT_LT(bytes.size(), content.size());
}

// With sharing off the fetch must fail and the peer must record no request at all.
TEST_F(LanClientTest, NothingIsAskedWhileSharingIsOff) {
    const std::string content = "x";
    ScriptedPeer peer("127.0.0.2", 0, [&](int fd) { send_text(fd, answer_200(1) + content); });
    sharing = false;
    auto [ok, bytes] = fetch({*Ipv4Endpoint::parse("127.0.0.2", peer.port())}, content);
    // Restored before the checks so a failed expectation leaves the switch on.
    sharing = true;
    EXPECT_FALSE(ok);
    EXPECT_EQ(peer.requests(), 0);
}

// A blob server on an ephemeral port with a resolver over one folder.
class LanServerTest : public ::testing::Test {
protected:
    // Stores 100000 random bytes under their digest name; the resolver lowercases the asked name
    // before comparing, so the upper-case request below also finds it.
    void SetUp() override {
        sharing = true;
        content_ = random_text(100000, 11);
        name_ = sha_hex(digest_of(content_));
        test::write_file(dir_ / name_, content_);
        serve([this](const std::string& name) -> std::optional<BlobLocation> {
            std::string lower = name;
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower != name_) return std::nullopt;
            return BlobLocation{dir_ / name_, content_.size()};
        });
    }

    // Replaces the server with a fresh one on an ephemeral port (`port_`) that finds blobs
    // through `resolver`; `backlog` is its listener's queue of connections not yet accepted.
    void serve(CacheResolver resolver, const LanServerLimits& limits = {}, int backlog = 128) {
        // The old server is destroyed before the new listener is made, so only one runs at a time.
        server_.reset();
        std::error_code ec;
        auto listener = Ipv4Socket::tcp_listening(0, backlog, ec);
        // A fatal failure here ends only serve; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // the test too.
        ASSERT_FALSE(ec);
        port_ = listener.local_port(ec);
        // Tests flip sharing after this and expect the server's answers to follow it.
        server_ = std::make_unique<LanBlobServer>(std::move(listener), std::move(resolver), sharing,
                                                  limits);
    }

    // Sends one request line and answers everything the server wrote before closing.
    std::string ask(const std::string& line) {
        std::error_code ec;
        auto s = Ipv4Socket::tcp_connect(*Ipv4Endpoint::parse("127.0.0.1", port_), 2000ms, ec);
        EXPECT_FALSE(ec) << ec.message();
        // 30 s bounds the wait if the server never answers or closes.
        s.set_read_timeout(30000ms, ec);
        s.write_all(bytes_of(line), ec);
        return read_to_end(s);
    }

    // Everything the server writes on `s` until it closes (or the read times out).
    static std::string read_to_end(Ipv4Socket& s) {
        std::error_code ec;
        std::string got;
        std::array<std::uint8_t, 65536> buf{};
        while (true) {
            std::size_t n = s.read(buf, ec);
            // Stops on an orderly close (0 bytes) or on any error, read timeout included.
            if (ec || n == 0) break;
            got.append(reinterpret_cast<const char*>(buf.data()), n);
        }
        return got;
    }

    test::TempDir dir_;
    std::string content_;
    std::string name_;
    std::uint16_t port_ = 0;
    std::unique_ptr<LanBlobServer> server_;
};

// Found: the exact name, even with an extra header line, and its upper-case form. Not found: the
// name missing its first character, that plus a trailing 'z', 64 zeros, and the held name while
// sharing is off.
TEST_F(LanServerTest, AnswersHeldContentAndRefusesEverythingElse) {
    std::string upper = name_;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string found = answer_200(content_.size()) + content_;
    std::string missing(kLanNotFound);
    EXPECT_TRUE(ask("GET /blob/" + name_ + " HTTP/1.1\r\nHost: lan\r\n\r\n") == found);
    EXPECT_TRUE(ask("GET /blob/" + upper + " HTTP/1.1\r\n\r\n") == found);
    EXPECT_EQ(ask("GET /blob/" + name_.substr(1) + " HTTP/1.1\r\n\r\n"), missing);
    EXPECT_EQ(ask("GET /blob/" + name_.substr(1) + "z HTTP/1.1\r\n\r\n"), missing);
    EXPECT_EQ(ask("GET /blob/" + std::string(64, '0') + " HTTP/1.1\r\n\r\n"), missing);
    sharing = false;
    EXPECT_EQ(ask("GET /blob/" + name_ + " HTTP/1.1\r\n\r\n"), missing);
    sharing = true;
    // An endless request line is cut off without an answer.
    EXPECT_EQ(ask(std::string(20000, 'G')), "");
}

// 500 open connections, every other one holding half a request line, must not keep a complete
// request from being answered.
TEST_F(LanServerTest, KeepsServingWhileHundredsOfIdleConnectionsAreOpen) {
    std::vector<Ipv4Socket> idle;
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        idle.push_back(
            Ipv4Socket::tcp_connect(*Ipv4Endpoint::parse("127.0.0.1", port_), 2000ms, ec));
        ASSERT_FALSE(ec) << i << ": " << ec.message();
        if (i % 2 == 0) idle.back().write_all(bytes_of("GET /blob/"), ec);
    }
    EXPECT_TRUE(ask("GET /blob/" + name_ + " HTTP/1.1\r\n\r\n") ==
                answer_200(content_.size()) + content_);
}

// The request line has no line end; closing the write side is what ends it, and the full blob is
// still expected back.
TEST_F(LanServerTest, ARequestLineEndedByTheClosingPeerIsAnswered) {
    std::error_code ec;
    auto s = Ipv4Socket::tcp_connect(*Ipv4Endpoint::parse("127.0.0.1", port_), 2000ms, ec);
    ASSERT_FALSE(ec) << ec.message();
    s.set_read_timeout(10000ms, ec);
    s.write_all(bytes_of("GET /blob/" + name_ + " HTTP/1.0"), ec);
    ::shutdown(s.native_handle(), SHUT_WR);
    EXPECT_TRUE(read_to_end(s) == answer_200(content_.size()) + content_);
}

TEST_F(LanServerTest, PeersThatDoNotReadDoNotHoldTheSendersFromOthers) {
    // 8u << 20 is 8388608 bytes, far more than one connection's socket buffers hold.
    const std::string big = random_text(8u << 20, 12);
    const std::string big_name = sha_hex(digest_of(big));
    test::write_file(dir_ / big_name, big);
    LanServerLimits limits;
    // Two senders against the four stalled peers below, so the real request has to wait for a
    // sender to be freed.
    limits.senders = 2;
    // Far longer than the reader below waits: only the shorter limit while others wait can
    // free a sender in time.
    limits.write_timeout = 60000ms;
    limits.busy_write_timeout = 200ms;
    ASSERT_NO_FATAL_FAILURE(serve(
        [&](const std::string& name) -> std::optional<BlobLocation> {
            if (name == big_name) return BlobLocation{dir_ / big_name, big.size()};
            if (name == name_) return BlobLocation{dir_ / name_, content_.size()};
            return std::nullopt;
        },
        limits));
    std::error_code ec;
    std::vector<Ipv4Socket> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(
            Ipv4Socket::tcp_connect(*Ipv4Endpoint::parse("127.0.0.1", port_), 2000ms, ec));
        ASSERT_FALSE(ec) << ec.message();
        stalled.back().write_all(bytes_of("GET /blob/" + big_name + " HTTP/1.1\r\n\r\n"), ec);
    }
    // 300 ms exceeds the 200 ms busy write timeout but is far below the 60 s write timeout.
    std::this_thread::sleep_for(300ms);  // the senders are busy with the peers that never read
    EXPECT_TRUE(ask("GET /blob/" + name_ + " HTTP/1.1\r\n\r\n") ==
                answer_200(content_.size()) + content_);
}

TEST_F(LanServerTest, ARealRequestIsServedWhileHundredsOfHostileConnectionsAreOpen) {
    const std::string want = answer_200(content_.size()) + content_;
    struct Case {
        const char* name;
        // What each hostile connection does once connected; `round` counts the trickle rounds
        // (0: right after connecting).
        std::function<void(Ipv4Socket&, int round)> act;
        int rounds = 0;  // trickle rounds, 100 ms apart, while the real request is made
    };
    const std::string garbage = random_text(6000, 14);
    // Far more than the socket buffers of one connection hold, so an answer to a peer that
    // never reads stalls.
    const std::string big = random_text(8u << 20, 15);
    const std::string big_name = sha_hex(digest_of(big));
    test::write_file(dir_ / big_name, big);
    const std::vector<Case> cases = {
        {"binary garbage without a line end",
         [&](Ipv4Socket& s, int) {
             std::error_code ec;
             s.write_all(bytes_of(garbage), ec);
         }},
        {"garbage request lines",
         [&](Ipv4Socket& s, int) {
             std::error_code ec;
             // A line of non-text bytes followed by a bare GET line; neither is a valid blob
             // request.
             s.write_all(bytes_of("\x16\x03\x01\x02\x00 not a request\r\nGET\r\n\r\n"), ec);
         }},
        {"half-open after half a request line",
         [&](Ipv4Socket& s, int) {
             std::error_code ec;
             // Half a request line, then the write side is closed, so the line never completes.
             s.write_all(bytes_of("GET /blob/"), ec);
             ::shutdown(s.native_handle(), SHUT_WR);
         }},
        {"reset right after connecting",
         [&](Ipv4Socket& s, int) {
             std::error_code ec;
             // Assigning an empty socket closes the old connection with reset-on-close set, right
             // after it was accepted.
             s.set_reset_on_close(ec);
             s = Ipv4Socket();
         }},
        {"a request line one byte at a time",
         [&](Ipv4Socket& s, int round) {
             const std::string line = "GET /blob/" + name_ + " HTTP/1.1\r\n\r\n";
             std::error_code ec;
             // Round r sends byte r of the line; rounds 0 to 20 send 21 bytes, while "GET /blob/"
             // and " HTTP/1.1\r\n\r\n" alone make 23, so the line never completes during the test.
             if (s.is_open() && round < static_cast<int>(line.size())) {
                 s.write_all(bytes_of(line.substr(static_cast<std::size_t>(round), 1)), ec);
             }
         },
         20},
        {"a request for a large blob that is never read",
         [&](Ipv4Socket& s, int) {
             std::error_code ec;
             s.write_all(bytes_of("GET /blob/" + big_name + " HTTP/1.1\r\n\r\n"), ec);
         }},
    };
    // Each case gets a fresh server with a backlog of 512, room for its 300 hostile connections.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(serve(
            [&](const std::string& name) -> std::optional<BlobLocation> {
                if (name == name_) return BlobLocation{dir_ / name_, content_.size()};
                if (name == big_name) return BlobLocation{dir_ / big_name, big.size()};
                return std::nullopt;
            },
            {}, 512));
        std::error_code ec;
        std::vector<Ipv4Socket> hostile;
        for (int i = 0; i < 300; ++i) {
            hostile.push_back(
                Ipv4Socket::tcp_connect(*Ipv4Endpoint::parse("127.0.0.1", port_), 2000ms, ec));
            ASSERT_FALSE(ec) << i << ": " << ec.message();
            c.act(hostile.back(), 0);
        }
        // Cleared once the real request returns, so the trickle thread stops early.
        std::atomic<bool> trickling{c.rounds > 0};
        std::thread trickle([&] {
            // Rounds 1 to c.rounds, 100 ms apart; cases with 0 rounds run none.
            for (int round = 1; round <= c.rounds && trickling; ++round) {
                std::this_thread::sleep_for(100ms);
                for (auto& s : hostile) c.act(s, round);
            }
        });
        // Gives the server time to take in the hostile connections before the real request.
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(ask("GET /blob/" + name_ + " HTTP/1.1\r\n\r\n") == want);
        trickling = false;
        trickle.join();
        // The server is destroyed while the hostile sockets are still open; they close at the end
        // of the loop body.
        server_.reset();
    }
}

// Discovery answers on UDP at the same port number the blob server uses for TCP, and the client
// then fetches from the peer it found.
TEST_F(LanServerTest, ClientFetchesFromTheServerFoundByDiscovery) {
    std::error_code ec;
    auto udp = Ipv4Socket::udp_bound(port_, ec);
    ASSERT_FALSE(ec) << ec.message();
    LanDiscoveryResponder responder(std::move(udp), sharing);

    LanClientOptions o;
    o.discovery_target = *Ipv4Endpoint::parse("127.0.0.1", port_);
    o.peer_port = port_;
    platform::SystemClock clock;
    LanPeers peers(clock, o);
    auto found = peers.lan_peers();
    ASSERT_EQ(found.size(), 1u);
    // The found peer is the answering address with the configured peer_port.
    EXPECT_EQ(found[0], *Ipv4Endpoint::parse("127.0.0.1", port_));

    auto path = dir_ / "fetched";
    platform::File out = platform::File::create(path, ec);
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(fetch_from_lan(peers, digest_of(content_), content_.size(), out, cancel, sharing));
    out.close(ec);
    EXPECT_TRUE(test::read_text(path) == content_);
}

// A clock whose monotonic time moves only by hand.
class SteppedClock final : public platform::Clock {
public:
    // Wall time is fixed and monotonic time moves only through advance, so cache expiry in the
    // test below does not depend on real time.
    std::chrono::nanoseconds since_epoch() const override { return {}; }
    std::chrono::steady_clock::time_point steady_now() const override { return now_; }
    void advance(std::chrono::milliseconds d) { now_ += d; }

private:
    std::chrono::steady_clock::time_point now_{};
};

// Each query gets the valid answer twice plus a longer datagram; only one peer may result, and the
// next query is expected once 60 s have passed, not at 59 s.
TEST(LanDiscovery, AnswersAreCachedForAMinuteAndOneAddressCountsOnce) {
    sharing = true;
    // A responder that answers every query twice.
    std::error_code ec;
    auto udp = Ipv4Socket::udp_bound(0, ec);
    std::uint16_t port = udp.local_port(ec);
    std::atomic<int> queries{0};
    std::jthread fake([&](std::stop_token stop) {
        std::array<std::uint8_t, 64> buf{};
        const Ipv4Socket* socks[] = {&udp};
        while (!stop.stop_requested()) {
            // Polling in 50 ms steps lets the thread see the stop request when the jthread is
            // destroyed.
            if (platform::wait_readable(socks, 50ms).empty()) continue;
            Ipv4Endpoint from;
            bool v4 = false;
            std::error_code e;
            udp.receive_from(buf, from, v4, e);
            if (e) continue;
            queries += 1;
            udp.send_to(bytes_of(kLanAnswer), from, e);
            udp.send_to(bytes_of(kLanAnswer), from, e);
            udp.send_to(bytes_of("TEVRA-LAN!!"), from, e);
        }
    });
    LanClientOptions o;
    o.discovery_target = *Ipv4Endpoint::parse("127.0.0.1", port);
    // Found peers carry this configured port, not the responder's UDP port.
    o.peer_port = 47120;
    o.discovery_wait = 300ms;
    SteppedClock clock;
    LanPeers peers(clock, o);
    auto first = peers.lan_peers();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], *Ipv4Endpoint::parse("127.0.0.1", 47120));
    clock.advance(59s);
    peers.lan_peers();
    // At 59 s the cached answer is still used and no new query is sent.
    EXPECT_EQ(queries.load(), 1);
    clock.advance(1s);
    peers.lan_peers();
    // At 60 s the cache has expired and a second query goes out.
    EXPECT_EQ(queries.load(), 2);
}

// Only the exact query text is answered; a trailing newline, or sharing switched off, gets no
// reply.
TEST(LanDiscovery, ResponderIgnoresWrongQueriesAndSharingOff) {
    sharing = true;
    std::error_code ec;
    auto udp = Ipv4Socket::udp_bound(0, ec);
    std::uint16_t port = udp.local_port(ec);
    LanDiscoveryResponder responder(std::move(udp), sharing);
    auto ask = [&](std::string_view datagram) {
        std::error_code e;
        auto s = Ipv4Socket::udp_bound(0, e);
        s.send_to(bytes_of(datagram), *Ipv4Endpoint::parse("127.0.0.1", port), e);
        s.set_read_timeout(300ms, e);
        std::array<std::uint8_t, 64> buf{};
        Ipv4Endpoint from;
        bool v4 = false;
        std::size_t n = s.receive_from(buf, from, v4, e);
        // A read timeout or other error yields an empty string, meaning no reply.
        return e ? std::string() : std::string(reinterpret_cast<const char*>(buf.data()), n);
    };
    EXPECT_EQ(ask("TEVRA-LAN?"), "TEVRA-LAN!");
    EXPECT_EQ(ask("TEVRA-LAN?\n"), "");
    sharing = false;
    EXPECT_EQ(ask("TEVRA-LAN?"), "");
    sharing = true;
    EXPECT_EQ(ask("TEVRA-LAN?"), "TEVRA-LAN!");
}

}  // namespace
}  // namespace tevra::core
