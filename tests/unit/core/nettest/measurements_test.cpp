/*
 * Checks the numeric helpers behind the connection test's figures: quantiles, sample summaries,
 * one-decimal rounding, and tick timing figures built in one batch or tick by tick. It also checks
 * the grading that turns a measured stream record into a verdict with reasons. The grading table
 * starts from one clean 60 s UDP record and patches a few fields per case. Each row therefore
 * shows which threshold a value crosses, which reason code it adds, and in what order several
 * reasons are listed.
 */
#include "core/nettest/measurements.h"

#include <gtest/gtest.h>

namespace tevra::core::nettest {
namespace {

using nlohmann::json;

TEST(Measurements, QuantileAndSummary) {
    std::vector<double> s{5, 1, 3, 2};
    // The results fit taking the element at index q times n, rounded down and capped at the last
    // index, from a sorted copy: sorted 1, 2, 3, 5 gives index 2, hence 3, for 0.5, and index 3,
    // hence 5, for 0.95 and 1.0.
    EXPECT_EQ(quantile(s, 0.5), 3);
    EXPECT_EQ(quantile(s, 0.95), 5);
    EXPECT_EQ(quantile(s, 1.0), 5);
    // An empty sample gives 0.
    EXPECT_EQ(quantile({}, 0.5), 0);
    // The input keeps its order, so the sorting happens on a copy.
    EXPECT_EQ(s, (std::vector<double>{5, 1, 3, 2}));
    std::vector<double> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 0.95 of ten gives index 9, the largest value.
    EXPECT_EQ(quantile(ten, 0.95), 10);
    // With two samples p50 is already the upper one, 20, by the same indexing.
    EXPECT_EQ(sample_summary(std::vector<double>{10, 20}).dump(),
              R"({"avg":15.0,"max":20.0,"n":2,"p50":20.0,"p95":20.0})");
    // An empty summary carries only its count.
    EXPECT_EQ(sample_summary({}).dump(), R"({"n":0})");
    // Halves round away from zero on both sides.
    EXPECT_EQ(round1(0.25), 0.3);
    EXPECT_EQ(round1(-0.25), -0.3);
    // A NaN becomes null instead of a number.
    EXPECT_TRUE(rounded(std::nan("")).is_null());
}

TEST(Measurements, TickFigures) {
    std::vector<double> even;
    for (int i = 0; i < 600; ++i) even.push_back(0.1 * i + 0.05);
    // Evenly spaced ticks built by repeated addition are within rounding of 100 ms.
    json t = tick_figures(even, 60.5, 60, 2, 7);
    EXPECT_EQ(t["n"], 600);
    // 60.5 s against 60 gives 600 expected, 42.04 s gives 420 and 0 s gives 1, which fits ten
    // ticks a second over at most the 60 s and never below one.
    EXPECT_EQ(t["expected"], 600.0);
    EXPECT_EQ(t["pauses"], 0);
    EXPECT_EQ(t["max_gap_ms"], 100.0);
    // Jitter is the mean distance of each gap from 100 ms, zero here.
    EXPECT_EQ(t["jitter_ms"], 0.0);
    EXPECT_EQ(t["vturns"], 2);
    EXPECT_EQ(t["silent"], 7);
    EXPECT_EQ(tick_figures({}, 42.04, 60, 0, 0)["expected"], 420.0);
    json none = tick_figures({}, 0.0, 60, 0, 0);
    EXPECT_EQ(none["expected"], 1.0);
    // With no ticks the largest gap is 0.
    EXPECT_EQ(none["max_gap_ms"], 0.0);
    std::vector<double> paused{0.0, 0.1, 0.5, 0.6};
    // The gaps are 100, 400 and 100 ms, and only the 400 ms gap is a pause.
    EXPECT_EQ(tick_figures(paused, 1, 60, 0, 0)["pauses"], 1);
}

TEST(Measurements, TickRunTellsEachPauseAsTheTickArrives) {
    TickRun run;
    std::vector<bool> pauses;
    // add reports a pause at the tick that ends a long gap, so the caller learns of it at once:
    // 0.5 ends a 400 ms gap and 0.95 a 350 ms one.
    for (double at : {0.0, 0.1, 0.5, 0.6, 0.95}) pauses.push_back(run.add(at));
    EXPECT_EQ(pauses, (std::vector<bool>{false, false, true, false, true}));
    json t = run.figures(1, 60, 0, 0);
    EXPECT_EQ(t["n"], 5);
    EXPECT_EQ(t["pauses"], 2);
    EXPECT_EQ(t["max_gap_ms"], 400.0);
    // |100 - 100|, |400 - 100|, |100 - 100|, |350 - 100| over four gaps
    EXPECT_EQ(t["jitter_ms"], 137.5);
    // An empty run also reports a largest gap of 0.
    EXPECT_EQ(TickRun{}.figures(1, 60, 0, 0)["max_gap_ms"], 0.0);
}

// A clean 60 s match over UDP; each case changes what it needs.
json clean_record() {
    // The ticks match the 600 expected over 60 s, and each loss, pause, missing and wrong count is
    // zero, so only the patched fields can lower the grade.
    return {
        {"transport", "udp"},
        {"secs", 60.2},
        {"ping", {{"n", 5}}},
        {"burst", {{"usable", true}}},
        {"ticks",
         {{"n", 600},
          {"expected", 600.0},
          {"pauses", 0},
          {"max_gap_ms", 100.0},
          {"jitter_ms", 0.0}}},
        {"turn", {{"n", 590}, {"missing", 0}}},
        {"rtt", {{"n", 240}, {"avg", 40.0}, {"p50", 40.0}, {"p95", 45.0}}},
        {"proxy", {{"missing", 0}, {"wrong", 0}}},
        {"du", {{"up_loss_pct", 0.0}, {"down_loss_pct", 0.0}}},
    };
}

// The rows show the thresholds. For ping, p50 90 is playable and 151 laggy, with avg used when p50
// is null. For pauses, one in 60 s is playable and three laggy; relay gaps and a gap over 1000 ms
// count too, and a short match scales the allowance. For loss, up 3 is playable, up 12 and down 6
// are laggy, and exactly 1.0 stays clean. Jitter 20 is playable and 31 laggy. Any missing or wrong
// message is laggy, and under half the expected ticks, or no sync or ping echoed, is down.
TEST(Verdict, RecordedSamplesWithTheRealThresholds) {
    struct Case {
        const char* name;
        json patch;  // merged into the clean record (RFC 7386); null removes
        const char* verdict;
        std::vector<std::string> why;
    };
    // Reasons are listed in the order these rows show: no_flow before tcp_only, cut before
    // tcp_only and stream_blocked, cut before stall and loss_up, and jitter before lost_msgs. A
    // stall hides spikes, a blocked burst counts only when some ping was answered, and a cut keeps
    // cancelled out of the list.
    const Case cases[] = {
        {"clean", json::object(), "excellent", {}},
        {"no transport", {{"transport", "none"}}, "down", {"no_answer"}},
        {"tcp, otherwise clean", {{"transport", "tcp"}}, "playable", {"tcp_only"}},
        {"ping 90", {{"rtt", {{"p50", 90.0}, {"p95", 95.0}}}}, "playable", {"ping"}},
        {"ping 151", {{"rtt", {{"p50", 151.0}, {"p95", 160.0}}}}, "laggy", {"high_ping"}},
        {"p50 missing: avg counts",
         {{"rtt", {{"p50", nullptr}, {"avg", 100.0}, {"p95", 110.0}}}},
         "playable",
         {"ping"}},
        {"p95 70 over p50 40", {{"rtt", {{"p95", 70.0}}}}, "playable", {"spikes"}},
        {"p95 62 is not above 64", {{"rtt", {{"p95", 62.0}}}}, "excellent", {}},
        {"p95 260", {{"rtt", {{"p95", 260.0}}}}, "laggy", {"spikes"}},
        {"one pause in 60 s", {{"ticks", {{"pauses", 1}}}}, "playable", {"pauses"}},
        {"three pauses in 60 s", {{"ticks", {{"pauses", 3}}}}, "laggy", {"pauses"}},
        {"relay gaps count too", {{"server", {{"gaps", 3}}}}, "laggy", {"pauses"}},
        {"a gap over 1000 ms", {{"server", {{"max_gap_ms", 1001}}}}, "laggy", {"pauses"}},
        {"a 6 s match counts per quarter minute",
         {{"secs", 6.0}, {"ticks", {{"pauses", 1}, {"n", 60}, {"expected", 60.0}}}},
         "laggy",
         {"pauses"}},
        {"up loss 12", {{"du", {{"up_loss_pct", 12.0}}}}, "laggy", {"loss_up"}},
        {"up loss 3, down 0.5",
         {{"du", {{"up_loss_pct", 3.0}, {"down_loss_pct", 0.5}}}},
         "playable",
         {"loss"}},
        {"down loss 6", {{"du", {{"down_loss_pct", 6.0}}}}, "laggy", {"loss"}},
        {"loss exactly 1.0", {{"du", {{"up_loss_pct", 1.0}}}}, "excellent", {}},
        {"jitter 20", {{"ticks", {{"jitter_ms", 20.0}}}}, "playable", {"jitter"}},
        {"jitter 31", {{"ticks", {{"jitter_ms", 31.0}}}}, "laggy", {"jitter"}},
        {"jitter 20 and a missing recipient",
         {{"ticks", {{"jitter_ms", 20.0}}}, {"proxy", {{"missing", 1}}}},
         "laggy",
         {"jitter", "lost_msgs"}},
        {"a wrong delivery", {{"proxy", {{"wrong", 1}}}}, "laggy", {"lost_msgs"}},
        {"a missing sync", {{"turn", {{"missing", 2}}}}, "laggy", {"lost_msgs"}},
        {"stall skips spikes",
         {{"stall_ms", 1500.0}, {"rtt", {{"p95", 900.0}}}},
         "laggy",
         {"stall"}},
        {"burst not usable", {{"burst", {{"usable", false}}}}, "playable", {"stream_blocked"}},
        {"burst not usable, no ping answered",
         {{"burst", {{"usable", false}}}, {"ping", {{"n", 0}}}},
         "excellent",
         {}},
        {"290 of 600 ticks", {{"ticks", {{"n", 290}}}}, "down", {"no_flow"}},
        {"300 of 600 ticks pass", {{"ticks", {{"n", 300}}}}, "excellent", {}},
        {"no sync echoed", {{"turn", {{"n", 0}}}}, "down", {"no_flow"}},
        {"no ping echoed",
         {{"rtt", {{"n", 0}, {"avg", nullptr}, {"p50", nullptr}, {"p95", nullptr}}}},
         "down",
         {"no_flow"}},
        {"tcp without flow",
         {{"transport", "tcp"}, {"ticks", {{"n", 0}}}},
         "down",
         {"no_flow", "tcp_only"}},
        {"cut over tcp, burst not usable",
         {{"transport", "tcp"},
          {"cut", {{"at", 12.0}, {"why", "reset"}}},
          {"burst", {{"usable", false}}}},
         "down",
         {"cut", "tcp_only", "stream_blocked"}},
        {"cut with stall and up loss",
         {{"cut", {{"at", 3.0}, {"why", "silent"}}},
          {"stall_ms", 1200.0},
          {"du", {{"up_loss_pct", 11.0}}}},
         "down",
         {"cut", "stall", "loss_up"}},
        {"cut null is no cut", {{"cut", nullptr}}, "excellent", {}},
        {"cancelled over tcp", {{"transport", "tcp"}, {"cancelled", true}}, "down", {"cancelled"}},
        {"cut comes before cancelled",
         {{"cancelled", true}, {"cut", {{"at", 1.0}, {"why", "peer"}}}},
         "down",
         {"cut"}},
    };
    for (const Case& c : cases) {
        json record = clean_record();
        record.merge_patch(c.patch);
        // merge_patch drops keys patched to null, so a null cut would vanish; this puts it back so
        // the explicit null is what gets graded.
        if (c.patch.contains("cut") && c.patch["cut"].is_null()) record["cut"] = nullptr;
        Verdict v = grade_stream(record);
        EXPECT_EQ(v.verdict, c.verdict) << c.name;
        EXPECT_EQ(v.why, c.why) << c.name;
    }
}

// grade_stream returns the verdict and reasons, and write_verdict stores the same pair in the
// record under verdict and why.
TEST(Verdict, WrittenIntoTheRecord) {
    json record = clean_record();
    record["transport"] = "tcp";
    write_verdict(record);
    EXPECT_EQ(record["verdict"], "playable");
    EXPECT_EQ(record["why"], json({"tcp_only"}));
}

}  // namespace
}  // namespace tevra::core::nettest
