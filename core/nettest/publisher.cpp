/*
 * Measures the publisher's servers for two checks: timed TCP connects to each game-server address,
 * and a series of leaderboard requests made through the injected LeaderboardGet. relic_direct_test
 * and run_relic_probe each run the connects first and then the request series, blocking the
 * calling thread, and then hand the raw samples to the pure builders relic_direct_record and
 * relic_probe_record. leaderboard_get_http is the real HTTP LeaderboardGet; tests can pass their
 * own. Only the direct test watches a cancel flag. Parsing, connecting and request failures end up
 * as nulls, -1 values or error texts in the records.
 */
#include "core/nettest/publisher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/json_read.h"
#include "base/log_text.h"
#include "core/http/text_answer.h"
#include "platform/ipv4_socket.h"

namespace tevra::core::nettest {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Error texts of the direct test's series are cut to this many UTF-8 characters; the probe keeps
// its error text whole.
constexpr std::size_t kErrorChars = 120;
// Request counts of a complete direct series and of a complete probe stream; reaching the count
// ends the series.
constexpr std::uint64_t kDirectRequests = 5;
constexpr std::uint64_t kProbeRequests = 16;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The element at min(n - 1, floor(q * n)) of the sorted samples; 0 without samples.
double quantile_of(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // The index truncates: for sorted {10, 20, 30} and q = 0.5 it is floor(1.5) = 1, giving 20.
    // With four samples it is 2, the upper of the two middle values. The min keeps q = 1 in range.
    auto index = static_cast<std::size_t>(q * static_cast<double>(samples.size()));
    return samples[std::min(samples.size() - 1, index)];
}

// The first `limit` characters of a UTF-8 text (a character is a lead byte and its continuation
// bytes).
std::string first_chars(const std::string& text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte whose top two bits are not 10 starts a character. On reaching the lead byte of
        // character limit + 1, the text is cut just before it, so a multi-byte character is never
        // split. Text of at most limit characters comes back whole.
        bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (lead) {
            if (chars == limit) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// A null flag counts as never set, so a caller without cancellation can pass nullptr.
bool is_set(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

}  // namespace

LeaderboardAnswer leaderboard_get_http(const std::string& url, std::chrono::milliseconds limit) {
    // The list's body is only counted, never kept. The check goes the way the player's other
    // traffic goes (a proxy of the environment included) and follows no redirect.
    TextRequest request;
    request.url = url;
    // At least one millisecond, so a zero or negative limit still gives a positive wait. The same
    // value bounds both the connect and the whole request.
    const auto whole = std::max(limit, std::chrono::milliseconds(1));
    request.time_limit = whole;
    request.connect_limit = whole;
    request.redirects = RedirectPolicy::None;
    request.direct = false;
    std::uint64_t bytes = 0;
    // Only the running total of the body's bytes survives the request.
    request.on_data = [&](std::string_view piece) {
        bytes += piece.size();
        return true;
    };
    const TextAnswer got = request_text(request);
    LeaderboardAnswer answer;
    // Transport failures are checked first. Any answered status outside 200 to 299 becomes an
    // error, so body_bytes is set only for a 2xx answer.
    if (got.transport_failed()) {
        // The report shows the HTTP library's own words, as it always did.
        answer.error = got.library_words;
    } else if (got.status < 200 || got.status >= 300) {
        answer.error = "HTTP " + std::to_string(got.status);
    } else {
        answer.ok = true;
        answer.body_bytes = bytes;
    }
    return answer;
}

std::optional<ServerAddress> parse_server_address(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
    std::string port_text = text.substr(colon + 1);
    // At most five digits and nothing else, so stoul cannot throw or overflow here. The range
    // check below then drops 0 and 65536 to 99999.
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned long port = std::stoul(port_text);
    if (port == 0 || port > 65535) return std::nullopt;
    auto endpoint =
        platform::Ipv4Endpoint::parse(text.substr(0, colon), static_cast<std::uint16_t>(port));
    if (!endpoint) return std::nullopt;
    return ServerAddress{endpoint->address, endpoint->port};
}

std::optional<std::chrono::nanoseconds> time_tcp_connect(const ServerAddress& to,
                                                         std::chrono::milliseconds timeout) {
    // The clock starts before the socket is made, so the time includes socket setup as well as the
    // handshake.
    const auto start = Clock::now();
    std::error_code ec;
    platform::Ipv4Socket socket =
        platform::Ipv4Socket::tcp_connect(platform::Ipv4Endpoint{to.ipv4, to.port}, timeout, ec);
    // An error code and a socket that is not open both count as no connection.
    if (ec || !socket.is_open()) return std::nullopt;
    auto took = Clock::now() - start;
    socket.close();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(took);
}

json round_tenth(double x) {
    // Example: 12.345 becomes 123.45, rounds to 123, and gives 12.3; a non-finite result gives
    // null.
    double r = std::round(x * 10) / 10;
    if (!std::isfinite(r)) return nullptr;
    return r;
}

// ---- direct test ----

json relic_direct_record(const std::vector<std::string>& addresses,
                         const std::vector<std::vector<double>>& samples,
                         const DirectApiSeries& api) {
    json relays = json::array();
    std::vector<double> bests;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::vector<double> none;
        // Addresses without a matching samples entry are treated as having no samples, so n is 0
        // and best and med are null.
        const std::vector<double>& s = i < samples.size() ? samples[i] : none;
        json record = {{"addr", addresses[i]}, {"n", static_cast<std::uint64_t>(s.size())}};
        if (s.empty()) {
            record["best"] = nullptr;
            record["med"] = nullptr;
        } else {
            record["best"] = round_tenth(*std::min_element(s.begin(), s.end()));
            record["med"] = round_tenth(quantile_of(s, 0.5));
            // Only addresses with a finite best count as open; their bests feed the overall
            // median.
            if (record["best"].is_number()) bests.push_back(record["best"].get<double>());
        }
        relays.push_back(std::move(record));
    }
    const std::uint64_t open = bests.size();
    // Example: bests 40, 60, 80 and 100 give index 2, so ms is 80. With no open address, ms is
    // null.
    json ms = bests.empty() ? json(nullptr) : round_tenth(quantile_of(bests, 0.5));

    // The verdict is down only when no address answered and no request succeeded. Excellent (ms up
    // to 120) or playable (ms up to 200) needs exactly four open addresses and all five requests.
    // Everything else is laggy.
    std::string verdict = "laggy";
    if (open == 0 && api.got == 0) {
        verdict = "down";
    } else if (open == 4 && api.got == kDirectRequests && ms.is_number()) {
        double m = ms.get<double>();
        if (m <= 120)
            verdict = "excellent";
        else if (m <= 200)
            verdict = "playable";
    }
    json hints = json::array();
    // Hints are independent of the verdict, and each of these adds one: fewer than four open
    // addresses; fewer than five requests (none at all, or a cut series); a median above 120 ms
    // (above 200 gives high_ping).
    if (open <= 3) hints.push_back("relic_closed");
    if (api.got < kDirectRequests)
        hints.push_back(api.got == 0 ? "relic_api_none" : "relic_api_cut");
    if (ms.is_number() && ms.get<double>() > 120) {
        hints.push_back(ms.get<double>() > 200 ? "high_ping" : "ping");
    }
    // kb is whole units of 1024 bytes from integer division; first_ms is null when no request
    // succeeded.
    json api_json = {
        {"got", api.got},
        {"n", kDirectRequests},
        {"kb", api.bytes / 1024},
        {"secs", round_tenth(api.secs)},
        {"first_ms", api.first_ms ? round_tenth(*api.first_ms) : json(nullptr)},
        {"err", api.err},
    };
    return {{"relays", std::move(relays)}, {"ms", std::move(ms)}, {"open", open},
            {"api", std::move(api_json)},  {"verdict", verdict},  {"hints", std::move(hints)}};
}

json relic_direct_test(const PublisherTargets& targets, const PublisherTimings& timings,
                       const LeaderboardGet& get, const std::atomic<bool>* cancel) {
    // One sample list per address, so an address that fails to parse keeps an empty list and its
    // position in the record.
    std::vector<std::vector<double>> samples(targets.game_servers.size());
    // The cancel flag is read before each address and each attempt; a cancel leaves the remaining
    // lists short or empty.
    for (std::size_t i = 0; i < targets.game_servers.size() && !is_set(cancel); ++i) {
        auto address = parse_server_address(targets.game_servers[i]);
        if (!address) continue;
        for (int attempt = 0; attempt < 3 && !is_set(cancel); ++attempt) {
            if (auto took = time_tcp_connect(*address, timings.connect_timeout)) {
                samples[i].push_back(std::chrono::duration<double, std::milli>(*took).count());
            }
            // The pause follows every attempt, successful or not, the last one included.
            std::this_thread::sleep_for(timings.connect_pause);
        }
    }

    DirectApiSeries api;
    const auto series_start = Clock::now();
    while (true) {
        // Checked before each request, so a cancel during a request takes effect only after that
        // request returns.
        if (is_set(cancel)) {
            api.err = "cancelled";
            break;
        }
        const auto request_start = Clock::now();
        LeaderboardAnswer answer = get(targets.leaderboard_url, timings.request_timeout);
        if (!answer.ok) {
            api.err = first_chars(answer.error, kErrorChars);
            break;
        }
        api.bytes += answer.body_bytes;
        api.got += 1;
        // first_ms is the duration of the first successful request only.
        if (!api.first_ms) api.first_ms = ms_since(request_start);
        // The time check runs after a success is counted, so the request that crosses series_limit
        // still adds to got and bytes. This check comes before the count check, so even a fifth
        // request that ends late sets err to "too slow".
        if (Clock::now() - series_start > timings.series_limit) {
            api.err = "too slow";
            break;
        }
        if (api.got == kDirectRequests) break;
    }
    // secs covers the whole series in seconds, including a failed last request.
    api.secs = ms_since(series_start) / 1000;
    return relic_direct_record(targets.game_servers, samples, api);
}

// ---- probe ----

json relic_probe_record(const std::vector<std::string>& addresses,
                        const std::vector<std::int64_t>& connect_ms, const ProbeStream& stream,
                        bool bridge) {
    std::vector<std::int64_t> answered;
    std::uint64_t closed = 0;
    // Negative times mean no connect and count as closed; the rest are sorted for the median.
    for (std::int64_t ms : connect_ms) {
        if (ms < 0)
            ++closed;
        else
            answered.push_back(ms);
    }
    std::sort(answered.begin(), answered.end());
    // The median is the upper middle for even counts: {30, -1, 50} gives closed 1 and answered
    // {30, 50}, so the median is answered[1] = 50. It is -1 when nothing answered.
    const std::int64_t median = answered.empty() ? -1 : answered[answered.size() / 2];
    const std::uint64_t kb = stream.bytes / 1024;
    const std::string stream_text =
        "the stream to Relic stopped after " + std::to_string(kb) + " KB (" + stream.error + ")";

    bool problem = true;
    std::string why;
    // The first matching cause wins: closed ports; then a median above 200 ms (reported as the
    // stream text instead when the stream also failed); then a failed stream; then bridge mode.
    // Only when none applies is problem false and why empty.
    if (closed > 0) {
        why = std::to_string(closed) + " of " + std::to_string(connect_ms.size()) +
              " Relic game server ports do not answer";
    } else if (median > 200) {
        why = stream.ok ? "Relic answers in " + std::to_string(median) + " ms" : stream_text;
    } else if (!stream.ok) {
        why = stream_text;
    } else if (bridge) {
        why = "your earlier setting sent every game through our server";
    } else {
        problem = false;
    }
    return {
        {"relays", addresses},
        {"relays_ms", connect_ms},
        {"median_ms", median},
        {"closed", closed},
        {"stream_ok", stream.ok},
        {"stream_kb", kb},
        {"stream_s", round_tenth(stream.secs)},
        {"stream_got", stream.got},
        {"problem", problem},
        {"why", why},
        {"old_bridge", bridge},
    };
}

json run_relic_probe(const PublisherTargets& targets, const PublisherTimings& timings,
                     const LeaderboardGet& get, bool bridge) {
    std::vector<std::int64_t> connect_ms;
    // One connect per address, with no pause and no cancel check. duration_cast truncates to whole
    // milliseconds, so 12.9 ms is recorded as 12.
    for (const std::string& text : targets.game_servers) {
        std::int64_t ms = -1;
        if (auto address = parse_server_address(text)) {
            if (auto took = time_tcp_connect(*address, timings.connect_timeout)) {
                ms = std::chrono::duration_cast<std::chrono::milliseconds>(*took).count();
            }
        }
        connect_ms.push_back(ms);
    }

    ProbeStream stream;
    const auto series_start = Clock::now();
    // stream.ok becomes true only once all sixteen requests succeed; a failure or the time limit
    // before then leaves it false.
    while (stream.got < kProbeRequests) {
        LeaderboardAnswer answer = get(targets.leaderboard_url, timings.request_timeout);
        if (!answer.ok) {
            stream.error = answer.error;
            stream.ok = false;
            break;
        }
        stream.bytes += answer.body_bytes;
        stream.got += 1;
        // A request that ends past the limit is still counted; if it was the sixteenth, ok stays
        // true even with error "too slow".
        if (Clock::now() - series_start > timings.series_limit) {
            stream.error = "too slow";
            stream.ok = stream.got == kProbeRequests;
            break;
        }
        if (stream.got == kProbeRequests) stream.ok = true;
    }
    stream.secs = ms_since(series_start) / 1000;
    return relic_probe_record(targets.game_servers, connect_ms, stream, bridge);
}

std::string relic_probe_log_text(const json& record) {
    std::string relays = "[";
    const json& relays_ms = base::member(record, "relays_ms");
    // A missing or non-array relays_ms gives "[]". Each entry is printed as JSON, so -1 marks a
    // port that did not answer.
    if (relays_ms.is_array()) {
        bool first = true;
        for (const json& v : relays_ms) {
            if (!first) relays += ", ";
            relays += v.dump();
            first = false;
        }
    }
    relays += "]";
    auto number = [&](const char* key) { return base::member(record, key).dump(); };
    // A stream_s that is missing or not a number prints as 0.0.
    double secs = base::number_at(record, "stream_s").value_or(0.0);
    char secs_text[64];
    std::snprintf(secs_text, sizeof secs_text, "%.1f", secs);
    std::string line = "relic probe: relays " + relays + " ms, stream " + number("stream_got") +
                       "/16 requests " + number("stream_kb") + " KB in " + secs_text + " s";
    // Only a JSON true adds the problem part, and control characters in why are escaped first.
    if (base::member(record, "problem") == json(true)) {
        line +=
            " - PROBLEM: " + base::escape_control(base::text_or_empty(base::member(record, "why")));
    }
    return line;
}

}  // namespace tevra::core::nettest
