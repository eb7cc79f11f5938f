// The one text-answer call against loopback servers: every kind of failure a caller decides on,
// the player's text it gives (never the address's query), and how the body is read.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/http/text_answer.h"
#include "tests/support/loopback_http.h"

namespace tevra::core {
namespace {

using namespace std::chrono_literals;

// One expected outcome per request. tweak changes the request before it is sent, and reading, body
// and the two flags describe the expected TextAnswer.
struct Row {
    const char* name;
    std::string path;  // below the main server, or a whole URL when it begins with "http"
    std::function<void(TextRequest&)> tweak;
    AnswerFailure kind;
    std::string failure;  // "{url}" stands for the request's URL without its query
    BodyReading reading;
    std::string body;
    bool surely_not_delivered;
    bool host_in_trouble;
};

TEST(TextAnswer, EveryKindOfAnswerIsNamedAndReadAsCallersNeedIt) {
    test::LoopbackHttp main;
    test::LoopbackHttp other;
    auto& s = main.server();
    s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("h\xc3\xa9llo", "text/plain");
    });
    s.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xff\xfe", "application/octet-stream");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        // 2 << 20 is 2 MiB of 'b', twice the 1 MiB cap of the "over the cap" row.
        res.set_content(std::string(std::size_t{2} << 20, 'b'), "text/plain");
    });
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("error page", "text/plain");
    });
    // One byte, then silence until the client leaves (at most a few seconds).
    s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream",
                                         [](std::size_t, httplib::DataSink& sink) {
                                             if (!sink.write(":", 1)) return false;
                                             // Waits up to 100 × 50 ms = 5 s while the client is
                                             // still reading, then returns false to end the answer
                                             // without finishing it.
                                             for (int i = 0; i < 100 && sink.is_writable(); ++i) {
                                                 std::this_thread::sleep_for(50ms);
                                             }
                                             return false;
                                         });
    });
    // A chunked body "{}", then trailer lines until the client leaves (at most 5,000).
    s.Get("/trailers", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Transfer-Encoding", "chunked");
        res.set_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            // 10 bytes: a 2-byte chunk "{}" and the zero-size last chunk. Every later write is a
            // trailer line.
            if (!sink.write("2\r\n{}\r\n0\r\n", 10)) return false;
            for (int i = 0; i < 5000; ++i) {
                if (!sink.write("X-T: y\r\n", 8)) return false;
            }
            sink.write("\r\n", 2);
            sink.done();
            return true;
        });
    });
    other.server().Get("/there", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("elsewhere", "text/plain");
    });
    const std::string base = main.start();
    const std::string other_base = other.start();
    // Added after both servers have started, because the target needs other_base_.
    s.Get("/to-other", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other_base + "/there", 302);
    });
    test::SilentPort silent;
    // The query carries "secret" so the row can check that no failure text shows it.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/x?secret=1";

    // The tweak used by rows that keep the defaults.
    const auto none = [](TextRequest&) {};
    // Note the pairings: 404 is surely not delivered but not trouble, 503 is both, and a refused
    // connection is both. A request that timed out or went silent is in trouble but may have been
    // delivered. Too large and not text still count as answered.
    const Row rows[] = {
        {"text", "/text", none, AnswerFailure::None, "", BodyReading::Text, "h\xc3\xa9llo", false,
         false},
        {"not text", "/binary", none, AnswerFailure::None, "", BodyReading::NotText, "", false,
         false},
        {"over the cap", "/big", [](TextRequest& r) { r.body_cap = 1u << 20; }, AnswerFailure::None,
         "", BodyReading::TooLarge, "", false, false},
        {"no such page", "/status/404?secret=1", none, AnswerFailure::ErrorStatus,
         "{url}: status code 404", BodyReading::Text, "", true, false},
        {"host in trouble", "/status/503", none, AnswerFailure::ErrorStatus,
         "{url}: status code 503", BodyReading::Text, "", true, true},
        {"refused", refused, none, AnswerFailure::NoConnection,
         "could not connect to the test host", BodyReading::Text, "", true, true},
        {"never answered", silent.url() + "/x", [](TextRequest& r) { r.time_limit = 500ms; },
         AnswerFailure::TimedOut, "the test host did not answer in time", BodyReading::Text, "",
         false, true},
        {"fell silent", "/stall",
         [](TextRequest& r) {
             // Only read_limit is left to end /stall. That gives the Silent kind, yet the same
             // caller-facing text as a timeout.
             r.time_limit = 0ms;
             r.read_limit = 1s;
         },
         AnswerFailure::Silent, "the test host did not answer in time", BodyReading::Text, "",
         false, true},
        {"redirect elsewhere", "/to-other?secret=1",
         [](TextRequest& r) { r.redirects = RedirectPolicy::SameOrigin; },
         AnswerFailure::RedirectRefused, "{url}: redirect to another host refused",
         BodyReading::Text, "", false, false},
        {"endless trailers", "/trailers?secret=1", none, AnswerFailure::BrokeOff,
         "the test host sent too many or too large headers", BodyReading::Text, "", false, true},
        {"endless trailers while streaming", "/trailers",
         [](TextRequest& r) { r.on_data = [](std::string_view) { return true; }; },
         AnswerFailure::BrokeOff, "the test host sent too many or too large headers",
         BodyReading::Text, "", false, true},
        {"unsafe request header", "/text",
         [](TextRequest& r) {
             // CR LF in a value is refused before anything is sent, so the row expects surely not
             // delivered.
             r.headers.push_back({"X-Token", "t0k\r\nX-Injected: 1"});
         },
         AnswerFailure::RequestRefused, "the request's X-Token header holds a control character",
         BodyReading::Text, "", true, false},
        {"reader stops", "/text",
         [](TextRequest& r) { r.on_data = [](std::string_view) { return false; }; },
         AnswerFailure::Cancelled, "cancelled", BodyReading::Text, "", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextRequest request;
        // Rows whose path begins with "http" (refused, silent) carry their own whole URL.
        request.url = row.path.starts_with("http") ? row.path : base + row.path;
        request.peer = "the test host";
        // A default limit that a row's tweak may replace.
        request.time_limit = 10s;
        row.tweak(request);
        const TextAnswer answer = request_text(request);
        std::string failure = row.failure;
        // "{url}" is 5 characters. For example, base + "/status/404?secret=1" becomes base +
        // "/status/404".
        if (auto at = failure.find("{url}"); at != std::string::npos) {
            failure.replace(at, 5, url_without_query(request.url));
        }
        EXPECT_EQ(answer.failure_kind, row.kind);
        EXPECT_EQ(answer.failure, failure);
        // Answered means no failure kind, even when the body could not be read.
        EXPECT_EQ(answer.answered(), row.kind == AnswerFailure::None);
        EXPECT_EQ(answer.body_reading, row.reading);
        EXPECT_EQ(answer.body, row.body);
        // unreadable holds a reason exactly when the reading is not Text.
        EXPECT_EQ(answer.unreadable.empty(), row.reading == BodyReading::Text);
        EXPECT_EQ(answer.surely_not_delivered(), row.surely_not_delivered);
        EXPECT_EQ(answer.host_in_trouble(), row.host_in_trouble);
        EXPECT_EQ(answer.failure.find("secret"), std::string::npos);
        // The library's words go only to the log, with the address cut the same way.
        EXPECT_EQ(answer.detail.empty(), !answer.transport_failed());
        // The log detail also loses the query.
        EXPECT_EQ(answer.detail.find("secret"), std::string::npos);
        // Both streaming and buffered trailer rows must name the trailer-line cap in the detail.
        if (std::string_view(row.name).starts_with("endless trailers")) {
            // Which cap it was goes to the log.
            EXPECT_EQ(answer.detail, url_without_query(request.url) +
                                         ": the answer has more than 1000 trailer lines");
        }
    }
}

TEST(TextAnswer, AnUnreadableBodySaysWhyButAStreamHasNoCap) {
    test::LoopbackHttp main;
    main.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(std::size_t{3} << 20, 'b'), "text/plain");
    });
    main.server().Get("/binary", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xff", "application/octet-stream");
    });
    const std::string base = main.start();

    TextRequest request;
    request.url = base + "/big";
    // 2u << 20 = 2 MiB, below the 3 MiB body.
    request.body_cap = 2u << 20;
    // The text names the cap, not the body's size.
    EXPECT_EQ(request_text(request).unreadable, "larger than 2 MiB");
    request.url = base + "/binary";
    // body_cap is still set here. Only the URL changes.
    EXPECT_EQ(request_text(request).unreadable, "not text");

    // Handed on piece by piece, the same body passes whole.
    std::size_t streamed = 0;
    request.url = base + "/big";
    // With on_data set, pieces go to the callback and the cap no longer applies.
    request.on_data = [&](std::string_view piece) {
        streamed += piece.size();
        return true;
    };
    const TextAnswer answer = request_text(request);
    EXPECT_TRUE(answer.answered()) << answer.failure;
    // 3 << 20 = 3,145,728 bytes reach the callback, and none are kept in body.
    EXPECT_EQ(streamed, std::size_t{3} << 20);
    EXPECT_TRUE(answer.body.empty());
}

}  // namespace
}  // namespace tevra::core
