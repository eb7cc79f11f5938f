// The figures and the verdict of the relay stream test: the quantile rule, sample summaries,
// one-decimal rounding, the tick figures, and the grading of a finished node record into
// "excellent", "playable", "laggy" or "down" with the reasons behind it. The verdict reads its
// inputs back from the record by JSON Pointer, so it judges exactly what the report shows. Pure
// functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::core::nettest {

// round(x × 10) / 10, halves away from zero.
double round1(double x);
// round1 as JSON; null when not finite.
nlohmann::json rounded(double x);

// The element at index min(n - 1, floor(q × n)) of the sorted samples; 0 without samples.
double quantile(std::span<const double> samples, double q);

// {n} and, with samples, {avg, p50, p95, max}, each rounded.
nlohmann::json sample_summary(std::span<const double> samples);

// Gaps in ms between consecutive tick arrival times (seconds).
std::vector<double> tick_gaps_ms(std::span<const double> tick_times);
// Number of gaps above 250 ms between consecutive tick times.
std::uint64_t tick_pauses(std::span<const double> tick_times);

// The tick figures of a match, kept up as each tick arrives instead of from a list of arrival
// times: a relay may send ticks as fast as the connection carries them, and a list of them would
// grow without end. Gaps are taken in arrival order, as `tick_gaps_ms` takes them.
struct TickRun {
    std::uint64_t n = 0;
    double last_at = 0;  // seconds, the latest tick's arrival
    std::uint64_t gaps = 0;
    std::uint64_t pauses = 0;  // gaps above 250 ms
    double max_gap_ms = 0;
    double deviation_sum_ms = 0;  // sum of |gap - 100|

    // Adds a tick that arrived at `at` (seconds); answers whether the gap before it is a pause.
    bool add(double at);

    // The `ticks` object: n, expected (floor(10 × T) with T = max(min(end, game_secs), 0.1)),
    // pauses, max_gap_ms, jitter_ms; `vturns` and `silent` are the caller's counts.
    nlohmann::json figures(double end_secs, double game_secs, std::uint64_t vturns,
                           std::uint64_t silent) const;
};

// `TickRun::figures` of a list of arrival times (seconds).
nlohmann::json tick_figures(std::span<const double> tick_times, double end_secs, double game_secs,
                            std::uint64_t vturns, std::uint64_t silent);

struct Verdict {
    std::string verdict;
    std::vector<std::string> why;
};

// Grades a node record (transport, cut, cancelled, ticks, turn, rtt, stall_ms, ping, burst, du,
// server, proxy, secs). A match in which the relay answered no ping at all is "down" with
// "no_flow", as one without enough ticks or sync echoes.
Verdict grade_stream(const nlohmann::json& record);
// grade_stream, written into the record as `verdict` and `why`.
void write_verdict(nlohmann::json& record);

}  // namespace tevra::core::nettest
