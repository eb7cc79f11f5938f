/*
 * Computes the figures of the relay stream test and grades a node record from them. quantile,
 * sample_summary and rounded turn raw samples into one-decimal JSON numbers. TickRun folds tick
 * arrival times in one at a time into counts, the largest gap and the mean deviation from 100 ms
 * spacing, and tick_figures runs a whole list through it. grade_stream reads those figures back
 * from the record by JSON Pointer and picks the verdict and its reasons, and write_verdict stores
 * both. The record must therefore already carry its figures when it is graded.
 */
#include "core/nettest/measurements.h"

#include <algorithm>
#include <cmath>

#include "base/json_read.h"

namespace tevra::core::nettest {
namespace {

// A number by pointer (any kind of JSON number, as f64); none when missing or not a number.
std::optional<double> number_at(const nlohmann::json& record, const char* pointer) {
    // contains is checked first because at throws for a path that is not there. Integers of either
    // sign and floats all convert to double.
    nlohmann::json::json_pointer p(pointer);
    if (!record.contains(p)) return std::nullopt;
    const nlohmann::json& v = record.at(p);
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

double number_or(const nlohmann::json& record, const char* pointer, double fallback) {
    return number_at(record, pointer).value_or(fallback);
}

// A non-negative integer above 0 at `pointer`.
bool positive_integer_at(const nlohmann::json& record, const char* pointer) {
    nlohmann::json::json_pointer p(pointer);
    if (!record.contains(p)) return false;
    const nlohmann::json& v = record.at(p);
    // Signed and unsigned storage are tested apart, and a float, even 3.0, is not accepted.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() > 0;
    if (v.is_number_integer()) return v.get<std::int64_t>() > 0;
    return false;
}

}  // namespace

double round1(double x) { return std::round(x * 10.0) / 10.0; }

nlohmann::json rounded(double x) {
    double r = round1(x);
    // The check comes after rounding, since x × 10 can itself overflow to infinity.
    if (!std::isfinite(r)) return nullptr;
    return r;
}

double quantile(std::span<const double> samples, double q) {
    if (samples.empty()) return 0;
    // Samples are copied, so the caller's span stays unsorted and each call sorts its own copy.
    std::vector<double> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    // Index floor(q × n) is clamped to the last element. With 4 samples, q 0.5 picks index 2 (the
    // upper middle), q 0.95 picks floor(3.8) = 3, and q 1.0 gives 4, clamped to 3, the maximum. A
    // negative q gives index 0.
    double index = std::floor(q * static_cast<double>(sorted.size()));
    std::size_t i = index <= 0 ? 0 : static_cast<std::size_t>(index);
    return sorted[std::min(sorted.size() - 1, i)];
}

nlohmann::json sample_summary(std::span<const double> samples) {
    nlohmann::json out = nlohmann::json::object();
    // n is written even without samples; the other keys are then left out rather than set to 0.
    out["n"] = static_cast<std::uint64_t>(samples.size());
    if (samples.empty()) return out;
    double sum = 0;
    for (double s : samples) sum += s;
    out["avg"] = rounded(sum / static_cast<double>(samples.size()));
    out["p50"] = rounded(quantile(samples, 0.5));
    out["p95"] = rounded(quantile(samples, 0.95));
    out["max"] = rounded(quantile(samples, 1.0));
    return out;
}

std::vector<double> tick_gaps_ms(std::span<const double> t) {
    std::vector<double> gaps;
    // Times are in seconds and gaps in ms; fewer than two times give no gaps. E.g. 1.0 and 1.12
    // give a gap of 120 ms.
    for (std::size_t i = 1; i < t.size(); ++i) gaps.push_back((t[i] - t[i - 1]) * 1000.0);
    return gaps;
}

std::uint64_t tick_pauses(std::span<const double> t) {
    std::uint64_t n = 0;
    // A pause is a gap strictly above 250 ms, the same rule TickRun::add uses; exactly 250 ms is
    // not a pause.
    for (std::size_t i = 1; i < t.size(); ++i) {
        if ((t[i] - t[i - 1]) * 1000.0 > 250.0) ++n;
    }
    return n;
}

bool TickRun::add(double at) {
    bool pause = false;
    // The first tick has no gap before it, so it only sets last_at. Once any tick has arrived,
    // gaps is therefore n - 1.
    if (n > 0) {
        double gap = (at - last_at) * 1000.0;
        ++gaps;
        pause = gap > 250.0;
        if (pause) ++pauses;
        // gaps == 1 lets the first gap set the maximum even when it lies below the initial 0, as
        // with out-of-order times.
        if (gaps == 1 || gap > max_gap_ms) max_gap_ms = gap;
        // Deviation from 100 ms spacing, the ten-per-second pace behind expected = floor(10 × T).
        // E.g. gaps of 90 and 130 add 10 and 30.
        deviation_sum_ms += std::abs(gap - 100.0);
    }
    ++n;
    last_at = at;
    return pause;
}

nlohmann::json TickRun::figures(double end_secs, double game_secs, std::uint64_t vturns,
                                std::uint64_t silent) const {
    // jitter is the mean absolute deviation; with no gaps it is 0 instead of a division by zero.
    double jitter = gaps > 0 ? deviation_sum_ms / static_cast<double>(gaps) : 0;
    // T is the shorter of the measured end and the requested length, but at least 0.1 s, so
    // expected is never below 1. E.g. end 59.87 and game 60 give floor(598.7) = 598.
    double t = std::max(std::min(end_secs, game_secs), 0.1);
    nlohmann::json out = nlohmann::json::object();
    out["n"] = n;
    out["expected"] = std::floor(10.0 * t);
    out["pauses"] = pauses;
    out["max_gap_ms"] = rounded(gaps > 0 ? max_gap_ms : 0);
    out["jitter_ms"] = rounded(jitter);
    out["vturns"] = vturns;
    out["silent"] = silent;
    return out;
}

nlohmann::json tick_figures(std::span<const double> tick_times, double end_secs, double game_secs,
                            std::uint64_t vturns, std::uint64_t silent) {
    TickRun run;
    for (double at : tick_times) run.add(at);
    return run.figures(end_secs, game_secs, vturns, silent);
}

Verdict grade_stream(const nlohmann::json& r) {
    Verdict v;
    auto append = [&](const char* why) { v.why.emplace_back(why); };
    auto insert = [&](const char* why) { v.why.insert(v.why.begin(), why); };
    std::string transport = base::text_or_empty(base::member(r, "transport"));
    // A node that answered on no transport is down for this single reason, before every other
    // check.
    if (transport == "none") {
        return {"down", {"no_answer"}};
    }
    if (transport == "tcp") append("tcp_only");
    double n = number_or(r, "/ticks/n", 0);
    auto expected = number_at(r, "/ticks/expected");
    // The bar is half the expected ticks, with expected counted as at least 1. Without an expected
    // figure the bar is 0.5, so one tick passes. E.g. expected 600 gives 300.
    double half = expected ? 0.5 * std::max(*expected, 1.0) : 0.5;
    bool stall = number_or(r, "/stall_ms", 0) > 0;
    nlohmann::json::json_pointer burst_usable("/burst/usable");
    // Blocked means pings were answered but the burst was marked unusable. A missing usable flag
    // does not count as blocked.
    bool blocked = positive_integer_at(r, "/ping/n") && r.contains(burst_usable) &&
                   r.at(burst_usable) == nlohmann::json(false);
    bool loss_up = number_or(r, "/du/up_loss_pct", 0) > 10;

    // A cut match is down with "cut" first and the blocked, stall and uplink-loss reasons after
    // it. A "tcp_only" added earlier stays, right behind "cut".
    if (!base::member(r, "cut").is_null()) {
        insert("cut");
        if (blocked) append("stream_blocked");
        if (stall) append("stall");
        if (loss_up) append("loss_up");
        v.verdict = "down";
        return v;
    }
    // Cancelled returns a fresh verdict, so tcp_only is dropped; cut is checked first and wins
    // when both are present.
    if (r.contains("cancelled")) {
        return {"down", {"cancelled"}};
    }
    // A match whose pings the relay never echoed carried no game either.
    if (n < half || !positive_integer_at(r, "/turn/n") || !positive_integer_at(r, "/rtt/n")) {
        // Any one of too few ticks, no turn samples or no rtt samples is enough. "no_flow" goes in
        // front, e.g. ["no_flow", "tcp_only"].
        insert("no_flow");
        v.verdict = "down";
        return v;
    }

    double pauses = number_or(r, "/ticks/pauses", 0);
    double gaps = number_or(r, "/server/gaps", 0);
    double tick_gap = number_or(r, "/ticks/max_gap_ms", 0);
    double server_gap = number_or(r, "/server/max_gap_ms", 0);
    double p95 = number_or(r, "/rtt/p95", 0);
    double up_loss = number_or(r, "/du/up_loss_pct", 0);
    double down_loss = number_or(r, "/du/down_loss_pct", 0);
    double jitter = number_or(r, "/ticks/jitter_ms", 0);
    double lost = number_or(r, "/proxy/missing", 0) + number_or(r, "/proxy/wrong", 0) +
                  number_or(r, "/turn/missing", 0);
    // Ping is the rtt median, else the average, else 0.
    double ping = number_at(r, "/rtt/p50").value_or(number_or(r, "/rtt/avg", 0));
    // A missing secs counts as a one-minute match.
    double minutes = number_or(r, "/secs", 60) / 60.0;
    // A stall already makes the match bad, and a blocked burst is at least a warning.
    bool bad = stall;
    bool warn = blocked;

    if (stall) append("stall");
    if (blocked) append("stream_blocked");
    // Ping over 150 ms is bad and over 80 ms a warning; e.g. 95 ms adds "ping" and warns.
    if (ping > 150) {
        append("high_ping");
        bad = true;
    } else if (ping > 80) {
        append("ping");
        warn = true;
    }
    // Spikes are judged only without a stall. A p95 over 250 is bad; otherwise it warns when above
    // both 1.6 × ping (ping at least 1) and 60. E.g. ping 40 with p95 70 warns, since 70 > 64 and
    // 70 > 60.
    if (!stall) {
        if (p95 > 250) {
            append("spikes");
            bad = true;
        } else if (p95 > 1.6 * std::max(ping, 1.0) && p95 > 60) {
            append("spikes");
            warn = true;
        }
    }
    // Pauses per minute, with the match counted as at least 15 s. E.g. 3 pauses in 60 s give a
    // rate of 3 > 2, which is bad, as is any gap above 1000 ms; one or two pauses in that match
    // only warn.
    double rate = (pauses + gaps) / std::max(minutes, 0.25);
    if (rate > 2 || std::max(tick_gap, server_gap) > 1000) {
        append("pauses");
        bad = true;
    } else if (pauses + gaps > 0) {
        append("pauses");
        warn = true;
    }
    // heavy loss makes the match laggy: more than 10% uplink loss, or over 5% in either direction.
    // Loss between 1% and 5% only warns.
    bool heavy = false;
    if (loss_up) {
        append("loss_up");
        heavy = true;
    } else if (std::max(up_loss, down_loss) > 5) {
        append("loss");
        heavy = true;
    } else if (std::max(up_loss, down_loss) > 1) {
        append("loss");
        warn = true;
    }
    if (jitter > 15) append("jitter");
    if (lost > 0) append("lost_msgs");
    // Jitter over 15 adds a reason, and over 30 it also makes the match laggy; any lost message
    // does too.
    if (heavy || jitter > 30 || lost > 0 || bad) {
        v.verdict = "laggy";
    } else if (jitter > 15 || warn || transport == "tcp") {
        v.verdict = "playable";
    } else {
        v.verdict = "excellent";
    }
    return v;
}

void write_verdict(nlohmann::json& record) {
    // The reasons overwrite any stored ones, so grading a record again replaces rather than adds.
    Verdict v = grade_stream(record);
    record["verdict"] = v.verdict;
    record["why"] = v.why;
}

}  // namespace tevra::core::nettest
