// The HTTP client against loopback servers: methods, headers and bodies, the body cap, the caps
// on an answer's header and trailer lines, refused request headers, redirect policies, time
// limits, cancellation and the streaming sink.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/http/http.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

using namespace std::chrono_literals;

// The fixture runs two loopback servers. The main one holds every route under test, and the other
// serves only /there, so that a redirect can lead to a second origin.
class HttpClientTest : public ::testing::Test {
protected:
    // Routes are registered before main_.start() hands back base_. The one exception is /to-other,
    // which is added last because its target needs other_base_, and that exists only once other_
    // has started.
    void SetUp() override {
        auto& s = main_.server();
        // Each request that reaches this handler bumps echoed_. A test can therefore tell whether
        // a request really went out. The answer is 201, with the received X-Token echoed as
        // X-Seen-Token and the request body sent back unchanged.
        s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++echoed_;
            res.status = 201;
            res.set_header("X-Seen-Token", req.get_header_value("X-Token"));
            res.set_content(req.body, "text/plain");
        });
        // The path number is the body size, made of 'b' bytes. For example, /bytes/4096 gives
        // exactly 4096 bytes, and /bytes/10 gives "bbbbbbbbbb".
        s.Get("/bytes/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'),
                            "application/octet-stream");
        });
        s.Get("/huge-header", [](const httplib::Request&, httplib::Response& res) {
            // 1 << 20 makes a single header value of 1,048,576 bytes, far past the 256 KiB header
            // cap that the caps test below expects.
            res.set_header("X-Padding", std::string(1 << 20, 'p'));
            res.set_content("small", "text/plain");
        });
        s.Get("/refused", [](const httplib::Request&, httplib::Response& res) {
            // An error status with a real body, used to show that such a status is still a
            // complete answer unless the request asks otherwise.
            res.status = 403;
            res.set_content("{\"error\":\"no\"}", "application/json");
        });
        s.Get("/to-same", [](const httplib::Request&, httplib::Response& res) {
            // A same-origin hop whose final answer is the ten-byte /bytes/10.
            res.set_redirect("/bytes/10", 302);
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            // Redirects to itself for ever, so only the client's max_redirects can end it.
            res.set_redirect("/loop", 302);
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Sends 40 single bytes 100 ms apart, about 4 s in all. Returning false once
            // sink.write fails ends the provider as soon as the client has gone.
            res.set_chunked_content_provider("text/plain",
                                             [](std::size_t, httplib::DataSink& sink) {
                                                 // This is about 10 bytes a second, well past a 300
                                                 // ms whole-request limit and far below a minimum
                                                 // rate of 1000 bytes per second.
                                                 for (int i = 0; i < 40; ++i) {
                                                     if (!sink.write("x", 1)) return false;
                                                     std::this_thread::sleep_for(100ms);
                                                 }
                                                 sink.done();
                                                 return true;
                                             });
        });
        // One byte, then the given pauses each followed by one more byte.
        s.Get("/drip/(\\d+)/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            // For example, /drip/4/900 sends four bytes with three 900 ms gaps, so about 2.7 s in
            // all.
            const int bytes = std::stoi(req.matches[1]);
            const auto gap = std::chrono::milliseconds(std::stoi(req.matches[2]));
            res.set_chunked_content_provider("text/event-stream",
                                             [bytes, gap](std::size_t, httplib::DataSink& sink) {
                                                 for (int i = 0; i < bytes; ++i) {
                                                     // There is no pause before the first byte, so it
                                                     // arrives at once and a request has bytes - 1 gaps.
                                                     if (i > 0) std::this_thread::sleep_for(gap);
                                                     if (!sink.write(":", 1)) return false;
                                                 }
                                                 sink.done();
                                                 return true;
                                             });
        });
        // `count` headers "X-H{n}: hhh..." of `bytes` letters each.
        s.Get("/headers/(\\d+)/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            // For example, /headers/300/1024 is 300 × 1024 = 307,200 bytes of values, past 262,144
            // (256 KiB). /headers/50/1024 is only 51,200.
            const int count = std::stoi(req.matches[1]);
            const std::string value(std::stoul(req.matches[2]), 'h');
            for (int i = 0; i < count; ++i) res.set_header("X-H" + std::to_string(i), value);
            res.set_content("ok", "text/plain");
        });
        // A chunked body "{}", then `count` trailer lines "X-T: yyy..." of `bytes` letters each,
        // `gap` ms apart, then the end of the answer. (cpp-httplib passes a provider's bytes on as
        // they are when the handler names the encoding itself.)
        s.Get("/trailers/(\\d+)/(\\d+)/(\\d+)",
              [](const httplib::Request& req, httplib::Response& res) {
                  const int count = std::stoi(req.matches[1]);
                  // Each trailer line is "X-T: " plus the letters plus CRLF. With 1024 letters
                  // that is 1031 bytes a line.
                  const std::string line =
                      "X-T: " + std::string(std::stoul(req.matches[2]), 'y') + "\r\n";
                  const auto gap = std::chrono::milliseconds(std::stoi(req.matches[3]));
                  // Because the encoding is named here, the provider must write the chunk framing
                  // itself. That is what lets it put arbitrary trailer lines after the last chunk.
                  res.set_header("Transfer-Encoding", "chunked");
                  res.set_content_provider(
                      "application/json", [count, line, gap](std::size_t, httplib::DataSink& sink) {
                          // A 2-byte chunk "{}" followed by the zero-size last chunk, after which
                          // trailer lines may follow.
                          const std::string body = "2\r\n{}\r\n0\r\n";
                          if (!sink.write(body.data(), body.size())) return false;
                          for (int i = 0; i < count; ++i) {
                              // With a gap of 0, all lines go out back to back.
                              if (gap.count() > 0) std::this_thread::sleep_for(gap);
                              if (!sink.write(line.data(), line.size())) return false;
                          }
                          // The blank line closes the trailer section and so the whole answer.
                          sink.write("\r\n", 2);
                          sink.done();
                          return true;
                      });
              });
        base_ = main_.start();
        other_.server().Get("/there", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("elsewhere", "text/plain");
        });
        other_base_ = other_.start();
        // Redirects to the other server's /there, which is a different port and so a different
        // origin.
        main_.server().Get("/to-other", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other_base_ + "/there", 302);
        });
    }

    // Builds a request against the main server with a 10 s limit. Tests change the method, headers
    // or limits afterwards.
    HttpRequest get(const std::string& path) {
        HttpRequest r;
        r.url = base_ + path;
        r.timeout = 10s;
        return r;
    }

    // Atomic because the handler bumps it while the test reads it.
    std::atomic<int> echoed_{0};
    test::LoopbackHttp main_;
    test::LoopbackHttp other_;
    std::string base_;
    std::string other_base_;
    // A single client is reused for every request within a test.
    HttpClient client_;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    HttpRequest r = get("/echo");
    r.method = "POST";
    r.headers = {{"X-Token", "t0k"}, {"Content-Type", "application/json"}};
    r.body = R"({"a":1})";
    auto answer = client_.fetch(r);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, R"({"a":1})");
    // The lookup uses a lowercase name yet finds the server's "X-Seen-Token", so header names
    // match regardless of case.
    EXPECT_EQ(answer->header("x-seen-token"), "t0k");
    EXPECT_EQ(answer->header("content-type"), "text/plain");
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersUnlessAskedToFail) {
    // fetch treats a 403 as a successful answer and keeps its body.
    auto answer = client_.fetch(get("/refused"));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(answer->body, R"({"error":"no"})");

    HttpRequest strict = get("/refused");
    strict.fail_on_error_status = true;
    std::string body;
    // send hands each body piece to the sink. An empty string returned from the sink means go on.
    HttpOutcome got = client_.send(strict, [&](long, std::span<const std::uint8_t> piece) {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return std::string();
    });
    // With fail_on_error_status set, the status becomes the failure text while still being
    // reported in status.
    EXPECT_EQ(got.failure, "HTTP 403");
    EXPECT_EQ(got.status, 403);
    // The error page's bytes never reach the sink.
    EXPECT_EQ(body, "");
}

// The body is always 4096 bytes. Caps of 5000 and exactly 4096 pass, which shows the cap is
// inclusive, and 4095 fails outright rather than returning a cut body.
TEST_F(HttpClientTest, BodyCapFailsClearlyInsteadOfCutting) {
    struct Case {
        const char* name;
        std::uint64_t cap;
        bool fits;
    };
    for (const Case& c :
         {Case{"under", 5000, true}, Case{"exact", 4096, true}, Case{"over", 4095, false}}) {
        HttpRequest r = get("/bytes/4096");
        r.max_body_bytes = c.cap;
        auto answer = client_.fetch(r);
        EXPECT_EQ(answer.ok(), c.fits) << c.name;
        if (answer.ok()) {
            EXPECT_EQ(answer->body.size(), 4096u) << c.name;
        } else {
            // The text names the cap (4095), not the size of the body.
            EXPECT_EQ(answer.error().message,
                      "Network: " + r.url + ": the answer is larger than 4095 bytes")
                << c.name;
        }
    }
}

TEST_F(HttpClientTest, AHugeHeaderFailsWithAClearText) {
    HttpRequest r = get("/huge-header");
    auto answer = client_.fetch(r);
    ASSERT_FALSE(answer.ok());
    // Here the failure text is fixed and names no number.
    EXPECT_EQ(answer.error().message,
              "Network: " + r.url + ": the answer's headers are too large (or memory ran out)");
}

// Boundaries work as follows. 1200 headers exceed the 1000-line cap, and 300 × 1024 bytes exceed
// 256 KiB. For trailers, 5000 lines exceed 1000 lines, and 400 lines × 1031 bytes = 412,400 bytes
// exceed 256 KiB. Three trailers and 50 one-KiB headers stay within both caps.
TEST_F(HttpClientTest, HeaderAndTrailerLinesPastTheCapsFailTheAnswer) {
    const struct {
        const char* name;
        const char* path;
        std::string failure;  // empty: the answer passes
    } cases[] = {
        {"a realistic answer", "/headers/50/1024", ""},
        {"a few trailers", "/trailers/3/10/0", ""},
        // 5,000 lines are as endless as a peer's for ever: the client stops at the cap.
        {"endless small trailers", "/trailers/5000/10/0",
         "the answer has more than 1000 trailer lines"},
        {"large trailers", "/trailers/400/1024/0", "the answer's trailers are larger than 256 KiB"},
        {"many headers", "/headers/1200/10", "the answer has more than 1000 header lines"},
        {"large headers", "/headers/300/1024", "the answer's headers are larger than 256 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        HttpOutcome got = client_.send(get(c.path), [&](long, std::span<const std::uint8_t> piece) {
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return std::string();
        });
        // Trailers are never kept, whatever their number.
        EXPECT_FALSE(got.header("X-T").has_value());
        // Even when 1200 headers arrive, at most 1010 are kept, so the cap limits what is stored
        // and not only the verdict.
        EXPECT_LE(got.headers.size(), 1010u);
        if (c.failure.empty()) {
            EXPECT_TRUE(got.ok()) << got.failure;
            EXPECT_EQ(got.status, 200);
            continue;
        }
        EXPECT_EQ(got.failure, c.failure);
        // This flag is set for trailer overruns as well as for header overruns.
        EXPECT_TRUE(got.headers_too_large);
        // The peer's fault, not the receiver's.
        EXPECT_FALSE(got.stopped_by_receiver);
        // The stop counts as a transport failure of the kind BrokeOff.
        EXPECT_EQ(transport_failure(got), TransportFailure::BrokeOff);
    }
}

TEST_F(HttpClientTest, TrailerLinesDoNotKeepASilentAnswerUp) {
    // The body ends at once; a trailer line follows every 200 ms for 15 s, then the answer ends.
    HttpRequest r = get("/trailers/75/10/200");
    // With the whole-request limit and the rate limit set to zero, the expected failure is the
    // silence limit's. So a trailer line arriving every 200 ms must not count as something
    // arriving, or the 1 s limit would never be reached.
    r.timeout = 0ms;
    r.minimum_rate = MinimumRate{0, 0s};
    r.silence_limit = 1s;
    HttpOutcome got = client_.send(r, [](long, auto) { return std::string(); });
    EXPECT_TRUE(got.timed_out) << got.failure;
    EXPECT_EQ(got.failure, "nothing arrived for 1 s");
}

TEST_F(HttpClientTest, ARequestWithAnUnsafeOrHugeHeaderIsRefusedUnsent) {
    // Seven headers of 10 KiB each: each stays under the 16 KiB per-header cap, but together they
    // make 71,680 bytes, past 65,536 (64 KiB).
    const std::vector<HttpHeader> ten_kib(7, HttpHeader{"X-Part", std::string(10 * 1024, 'p')});
    const struct {
        const char* name;
        std::vector<HttpHeader> headers;
        std::string failure;  // empty: sent
    } cases[] = {
        {"a long but sane token", {{"X-Token", std::string(4000, 't')}}, ""},
        {"a tab in a value", {{"X-Token", "a\tb"}}, ""},
        {"CR LF in a value",
         {{"X-Token", "t0k\r\nX-Injected: 1"}},
         "the request's X-Token header holds a control character"},
        {"NUL in a value",
         {{"X-Token", std::string("t0\0k", 4)}},
         "the request's X-Token header holds a control character"},
        {"LF in a name",
         {{"X-Tok\nen", "t0k"}},
         "a header name of the request holds a control character"},
        {"a 5 MB token",
         {{"X-Token", std::string(std::size_t{5} << 20, 't')}},
         "the request's X-Token header is too large (over 16 KiB)"},
        {"too much together", ten_kib,
         "the request's headers are too large (over 64 KiB together)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r = get("/echo");
        r.method = "POST";
        r.headers = c.headers;
        r.body = "{}";
        // The counter is unchanged afterwards only if the server never saw the request, not even a
        // partial one.
        const int before = echoed_.load();
        HttpOutcome got = client_.send(r, [](long, auto) { return std::string(); });
        if (c.failure.empty()) {
            EXPECT_TRUE(got.ok()) << got.failure;
            // A tab counts as allowed, and a 4000-byte value counts as sane, because the server
            // echoes them back unchanged.
            EXPECT_EQ(got.header("X-Seen-Token"), c.headers[0].value);
            continue;
        }
        EXPECT_EQ(got.failure, c.failure);
        EXPECT_TRUE(got.request_refused);
        EXPECT_FALSE(got.request_sent);
        // Refusing a request before sending it is not a transport failure.
        EXPECT_EQ(transport_failure(got), TransportFailure::None);
        EXPECT_EQ(echoed_.load(), before) << "it was sent";
    }
}

TEST_F(HttpClientTest, RedirectPolicies) {
    struct Case {
        const char* name;
        const char* path;
        RedirectPolicy policy;
        long status;       // of the final answer when it completed
        std::string body;  // of the final answer
        bool refused;      // a redirect elsewhere was refused
        bool fails;
    };
    const Case cases[] = {
        {"follow to another host", "/to-other", RedirectPolicy::Follow, 200, "elsewhere", false,
         false},
        {"same origin kept", "/to-same", RedirectPolicy::SameOrigin, 200, "bbbbbbbbbb", false,
         false},
        {"same origin refuses another host", "/to-other", RedirectPolicy::SameOrigin, 0, "", true,
         true},
        {"none answers the redirect", "/to-same", RedirectPolicy::None, 302, "", false, false},
        {"endless redirects end at the limit", "/loop", RedirectPolicy::Follow, 0, "", false, true},
    };
    for (const Case& c : cases) {
        HttpRequest r = get(c.path);
        r.redirects = c.policy;
        // Three hops: /loop keeps redirecting past this limit, while the single hops of the other
        // cases stay within it.
        r.max_redirects = 3;
        std::string body;
        HttpOutcome got = client_.send(r, [&](long, std::span<const std::uint8_t> piece) {
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return std::string();
        });
        EXPECT_EQ(!got.ok(), c.fails) << c.name << ": " << got.failure;
        EXPECT_EQ(got.redirect_refused, c.refused) << c.name;
        if (!c.fails) {
            EXPECT_EQ(got.status, c.status) << c.name;
            // Under None, the 302 itself is the final answer and its body is not compared. The
            // location header left in the answer shows that the redirect was handed back
            // unfollowed.
            if (c.policy != RedirectPolicy::None) {
                EXPECT_EQ(body, c.body) << c.name;
            }
        }
        if (c.policy == RedirectPolicy::None) {
            EXPECT_TRUE(got.header("location").has_value()) << c.name;
        }
    }
}

TEST_F(HttpClientTest, HttpsOnlyRefusesPlainHttp) {
    HttpRequest r = get("/bytes/1");
    r.protocols = HttpProtocols::HttpsOnly;
    // The loopback server speaks plain http, so HttpsOnly must refuse it, with a Network error
    // kind.
    auto answer = client_.fetch(r);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, ErrorKind::Network);
}

TEST_F(HttpClientTest, TimeLimitsEndTheRequest) {
    // The whole-request limit ends a transfer that keeps trickling.
    HttpRequest slow = get("/slow");
    // /slow needs about 4 s, so the 300 ms limit ends it while bytes are still arriving.
    slow.timeout = 300ms;
    HttpOutcome got = client_.send(slow, [](long, auto) { return std::string(); });
    EXPECT_TRUE(got.timed_out) << got.failure;
    EXPECT_FALSE(got.ok());

    // The minimum rate ends a transfer that falls below it.
    HttpRequest trickle = get("/slow");
    // The whole-request limit is set to zero here so that only the minimum rate can end the
    // transfer.
    trickle.timeout = 0ms;
    // At 1000 bytes per second, /slow's 10 bytes a second falls below the rate.
    trickle.minimum_rate = MinimumRate{1000, 1s};
    got = client_.send(trickle, [](long, auto) { return std::string(); });
    EXPECT_TRUE(got.timed_out) << got.failure;

    // A peer that never answers runs into the whole-request limit too.
    test::SilentPort silent;
    HttpRequest silent_request;
    silent_request.url = silent.url() + "/x";
    silent_request.timeout = 300ms;
    got = client_.send(silent_request, [](long, auto) { return std::string(); });
    EXPECT_TRUE(got.timed_out) << got.failure;
}

TEST_F(HttpClientTest, SilenceIsNoByteForTheLimitWhateverTheRate) {
    const struct {
        const char* path;
        bool completes;
    } cases[] = {
        // Single bytes well below one a second, but never apart for the limit: the answer lives.
        {"/drip/4/900", true},
        // One byte, then nothing for longer than the limit.
        {"/drip/2/3500", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest r = get(c.path);
        r.timeout = 0ms;
        r.minimum_rate = MinimumRate{0, 0s};
        // A 900 ms gap never reaches the 2 s limit, whereas a 3500 ms gap passes it after the
        // first byte.
        r.silence_limit = 2s;
        std::string body;
        HttpOutcome got = client_.send(r, [&](long, std::span<const std::uint8_t> piece) {
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return std::string();
        });
        if (c.completes) {
            EXPECT_TRUE(got.ok()) << got.failure;
            // All four bytes arrive, one ':' each.
            EXPECT_EQ(body, "::::");
        } else {
            EXPECT_TRUE(got.timed_out) << got.failure;
            EXPECT_EQ(got.failure, "nothing arrived for 2 s");
            // The silence stop is the client's own limit, not a stop asked for by the sink.
            EXPECT_FALSE(got.stopped_by_receiver);
        }
    }
}

TEST_F(HttpClientTest, CancelFlagAndSinkStopTheTransfer) {
    std::atomic<bool> cancel{false};
    HttpRequest r = get("/slow");
    r.cancel = &cancel;
    // The sink raises the flag on the first piece, and the client must notice it and end the
    // transfer as cancelled.
    HttpOutcome got = client_.send(r, [&](long, auto) {
        cancel.store(true);
        return std::string();
    });
    EXPECT_TRUE(got.cancelled);
    EXPECT_EQ(got.failure, "cancelled");
    // The flag is still set, so fetch of the same request fails with the Cancelled error kind.
    auto fetched = client_.fetch(r);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().kind, ErrorKind::Cancelled);

    HttpOutcome stopped =
        client_.send(get("/bytes/100"), [](long, auto) { return std::string("disk full"); });
    EXPECT_TRUE(stopped.stopped_by_receiver);
    EXPECT_FALSE(stopped.cancelled);
    EXPECT_EQ(stopped.failure, "disk full");
}

TEST_F(HttpClientTest, HeadersCallbackSeesTheFinalAnswerBeforeItsBody) {
    // /to-same answers 302 first, then /bytes/10. The callback must see only the final answer's
    // status and headers.
    HttpRequest r = get("/to-same");
    long seen_status = 0;
    std::optional<std::string> seen_length;
    r.on_headers = [&](long status, const std::vector<HttpHeader>& headers) {
        seen_status = status;
        for (const auto& h : headers) {
            // The comparison is exact, so the test expects the header name spelled
            // "Content-Length".
            if (h.name == "Content-Length") seen_length = h.value;
        }
        return std::string();
    };
    auto answer = client_.fetch(r);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(seen_status, 200);
    // "10" matches the ten bytes of /bytes/10.
    EXPECT_EQ(seen_length, "10");

    // A non-empty string from on_headers ends the request, and that string becomes the failure
    // text.
    r.on_headers = [](long, const auto&) { return std::string("too large"); };
    HttpOutcome refused = client_.send(r, [](long, auto) { return std::string(); });
    EXPECT_EQ(refused.failure, "too large");
}

TEST_F(HttpClientTest, TellsWhetherTheRequestWentOut) {
    // Refused at connecting: the host surely never saw it.
    HttpRequest refused;
    // Nothing listens on this port, so connecting is refused and no byte of the request leaves.
    refused.url = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/x";
    refused.timeout = 5s;
    HttpOutcome got = client_.send(refused, [](long, auto) { return std::string(); });
    EXPECT_FALSE(got.ok());
    EXPECT_FALSE(got.request_sent) << got.failure;

    // Connected, then no answer: the host may have acted on it.
    test::SilentPort silent;
    HttpRequest unanswered;
    unanswered.url = silent.url() + "/x";
    unanswered.timeout = 300ms;
    got = client_.send(unanswered, [](long, auto) { return std::string(); });
    EXPECT_TRUE(got.timed_out) << got.failure;
    // Once the connection is open, the request counts as sent even though no answer came.
    EXPECT_TRUE(got.request_sent);

    got = client_.send(get("/refused"), [](long, auto) { return std::string(); });
    // An error status still proves the request went out.
    EXPECT_TRUE(got.request_sent);
}

TEST_F(HttpClientTest, ADirectRequestIgnoresTheEnvironmentsProxy) {
    // The proxy points at a dead port. Both spellings of no_proxy are unset, so loopback is not
    // exempted and only the direct flag can bypass the proxy.
    test::ScopedEnv proxy("http_proxy",
                          "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
    test::ScopedEnv no_proxy("no_proxy", std::nullopt);
    test::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    HttpRequest r = get("/bytes/3");
    // Without direct, the request goes through the dead proxy and fails.
    EXPECT_FALSE(client_.fetch(r).ok()) << "the dead proxy is used";
    r.direct = true;
    auto answer = client_.fetch(r);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->body, "bbb");
}

}  // namespace
}  // namespace tevra::core
