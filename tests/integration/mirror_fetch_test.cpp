/*
 * Tests the mirror set: how base URLs are normalised, how a host is read from a URL, and how whole
 * files and byte ranges are fetched across several fake mirrors. Mirrors starts n fake servers
 * over one shared folder and collects every log line, so tests can check the try/fail sequence,
 * which mirrors are marked dead and which becomes current. Parameterised suites run each fault
 * kind through mirror_fetch and mirror_fetch_range. They check the plain message a player reads
 * and the detail kept on the "fail" log line.
 */
#include <gtest/gtest.h>

#include "core/update/net.h"
#include "tests/support/fake_mirror.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

using tevra::test::FakeMirror;
using tevra::test::Fault;

TEST(MirrorSetNew, NormalisesAndDropsBases) {
    // The two spellings of a.example/x merge into one base with a trailing slash, and the
    // d.example base gains a "/" after its port. The upper-case HTTPS base, the ftp base and the
    // empty string are dropped, leaving two bases.
    auto set = mirror_set_new({"https://a.example/x", "https://a.example/x/", "HTTPS://b.example/",
                               "ftp://c.example/", "http://d.example:8080", ""});
    EXPECT_EQ(set.bases,
              (std::vector<std::string>{"https://a.example/x/", "http://d.example:8080/"}));
    EXPECT_EQ(set.dead, (std::vector<bool>{false, false}));
    EXPECT_EQ(current_mirror_url(set), "https://a.example/x/");
    EXPECT_EQ(current_mirror_host(set), "a.example");
    // A set with no bases has the empty string as its current URL.
    EXPECT_EQ(current_mirror_url(mirror_set_new({})), "");
}

TEST(UrlHost, Cases) {
    EXPECT_EQ(url_host("https://m.example:8443/a/b"), "m.example:8443");
    EXPECT_EQ(url_host("http://m.example"), "m.example");
    EXPECT_EQ(url_host("m.example/path"), "m.example");
    EXPECT_EQ(url_host("https://a://b/c"), "a");
}

struct Mirrors {
    tevra::test::TempDir root;
    std::vector<std::unique_ptr<FakeMirror>> servers;
    std::vector<std::string> log;
    MirrorSet set;

    // All servers serve the same root folder, so every mirror holds the same 1000-byte file.bin.
    explicit Mirrors(int n, HttpAgent agent = {}) {
        tevra::test::write_file(root / "file.bin", tevra::test::pseudo_random_bytes(1000, 3));
        std::vector<std::string> bases;
        for (int i = 0; i < n; ++i) {
            servers.push_back(std::make_unique<FakeMirror>(root.path()));
            bases.push_back(servers.back()->base());
        }
        set = mirror_set_new(bases, agent);
        // Each log line is collected in order, so tests can compare the whole try/fail sequence.
        set.log = [this](const std::string& line) { log.push_back(line); };
    }
    std::string host(int i) const { return url_host(servers[static_cast<std::size_t>(i)]->base()); }
};

TEST(MirrorFetch, RotatesFromTheCurrentMirror) {
    Mirrors m(3);
    for (auto& s : m.servers) s->add_fault("file.bin", Fault::ServerError);
    // Starting at index 1 gives the order 1, 2, 0; the try lines count attempts out of 3, and the
    // error names host 0, the last one tried.
    m.set.current = 1;
    auto got = mirror_fetch(m.set, "file.bin");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message,
              "Network: " + m.host(0) + ": the download server answered with an error (HTTP 500)");
    EXPECT_EQ(m.log, (std::vector<std::string>{
                         "try\t" + m.host(1) + "\t1\t3", "fail\t" + m.host(1) + "\tHTTP 500",
                         "try\t" + m.host(2) + "\t2\t3", "fail\t" + m.host(2) + "\tHTTP 500",
                         "try\t" + m.host(0) + "\t3\t3", "fail\t" + m.host(0) + "\tHTTP 500"}));
    EXPECT_EQ(m.set.dead, (std::vector<bool>{true, true, true}));

    // All dead: only the last step is tried.
    m.log.clear();
    // With every mirror dead, only host 2 is tried, logged as attempt 3 of 3.
    m.set.current = 0;
    (void)mirror_fetch(m.set, "file.bin");
    EXPECT_EQ(m.log, (std::vector<std::string>{"try\t" + m.host(2) + "\t3\t3",
                                               "fail\t" + m.host(2) + "\tHTTP 500"}));

    // A success clears the mark and makes the mirror current.
    m.servers[2]->clear_faults();
    // Success on mirror 2 makes it current, clears its dead mark and adds 1000 to downloaded.
    m.set.current = 0;
    auto ok = mirror_fetch(m.set, "file.bin");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->size(), 1000u);
    EXPECT_EQ(m.set.current, 2u);
    EXPECT_FALSE(m.set.dead[2]);
    EXPECT_EQ(m.set.downloaded->load(), 1000u);
}

TEST(MirrorFetch, NotFoundMarksNoMirrorDead) {
    Mirrors m(2);
    // A 404 marks neither mirror dead; the error names host 1, so both mirrors were tried.
    auto got = mirror_fetch(m.set, "missing.bin");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message,
              "Network: " + m.host(1) + ": the download server has no such file (HTTP 404)");
    EXPECT_EQ(m.set.dead, (std::vector<bool>{false, false}));
}

TEST(MirrorFetch, CancelledEmptyAndRedirected) {
    Mirrors m(1);
    // With cancel set before the call, the fetch fails as cancelled without logging a single try.
    m.set.cancel->store(true);
    auto cancelled = mirror_fetch(m.set, "file.bin");
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), Error::cancelled());
    EXPECT_TRUE(m.log.empty());

    MirrorSet empty = mirror_set_new({});
    auto none = mirror_fetch(empty, "file.bin");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "Network: no mirrors configured");

    Mirrors r(1);
    // One redirect is followed, and the whole 1000-byte file arrives.
    r.servers[0]->add_fault("file.bin", Fault::Redirect, 1);
    auto moved = mirror_fetch(r.set, "file.bin");
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->size(), 1000u);
}

TEST(MirrorFetch, BodyOverTheLimitFailsInsteadOfBeingCut) {
    Mirrors m(1);
    // The fake reads the whole file before it answers, which a loaded machine can stretch past
    // the slow-mirror rule's grace; that rule is not what this case is about.
    m.set.minimum_bytes_per_second = 0;
    // The file is one byte over kMirrorBodyLimit; the fetch fails, with the limit in the message,
    // instead of returning a cut body.
    tevra::test::write_file(m.root / "huge.bin", std::string(kMirrorBodyLimit + 1, 'x'));
    auto got = mirror_fetch(m.set, "huge.bin");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message,
              "Network: " + m.host(0) + ": answer is larger than 67108864 bytes");
}

// What a player reads when no mirror delivers, for whole files and ranges alike: the kind of the
// failure in plain words, never the HTTP library's; the "fail" line keeps the detail.
struct ShownCase {
    const char* name;
    Fault fault;  // None: nothing listens at the mirror's address
    std::string shown;
    std::string logged;  // how the fail line's text begins
};

class MirrorFailureText : public ::testing::TestWithParam<ShownCase> {};

TEST_P(MirrorFailureText, SaysWhatFailedAndLogsTheDetail) {
    const ShownCase& c = GetParam();
    HttpAgent agent;
    agent.read_timeout = std::chrono::milliseconds(1000);
    Mirrors m(1, agent);
    std::string host = m.host(0);
    // For Fault::None the set is rebuilt on a loopback port from closed_loopback_port, with the
    // log callback set again and the host read from that base.
    if (c.fault == Fault::None) {
        const std::string base =
            "http://127.0.0.1:" + std::to_string(tevra::test::closed_loopback_port()) + "/";
        m.set = mirror_set_new({base}, agent);
        m.set.log = [&m](const std::string& line) { m.log.push_back(line); };
        host = url_host(base);
    } else {
        m.servers[0]->add_fault("file.bin", c.fault);
    }
    auto whole = mirror_fetch(m.set, "file.bin");
    // Asks for bytes 0 to 10 with a no-op restart and a sink that accepts every piece; an empty
    // string from the sink means no error.
    Status range = mirror_fetch_range(
        m.set, "file.bin", 0, 10, [] {},
        [](std::span<const std::uint8_t>) { return std::string(); });
    m.servers[0]->release_stalls();
    ASSERT_FALSE(whole.ok());
    ASSERT_FALSE(range.ok());
    EXPECT_EQ(whole.error().message, "Network: " + host + ": " + c.shown);
    // Only the whole-file message names the host; the range message gives the plain text alone.
    EXPECT_EQ(range.error().message, "Network: " + c.shown);
    for (const std::string& text : {whole.error().message, range.error().message}) {
        for (const char* words :
             {"curl", "Couldn't", "Failed to connect", "Operation", "refused"}) {
            EXPECT_EQ(text.find(words), std::string::npos) << text;
        }
    }
    // Each call logs a try and then a fail, so the fail lines sit at indexes 1 and 3; for the
    // refused case the expected detail is empty, so only the "fail", host prefix is checked.
    ASSERT_EQ(m.log.size(), 4u);
    for (std::size_t i : {1u, 3u}) {
        EXPECT_EQ(m.log[i].rfind("fail\t" + host + "\t" + c.logged, 0), 0u) << m.log[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MirrorFailureText,
    ::testing::Values(
        ShownCase{"not_found", Fault::NotFound, "the download server has no such file (HTTP 404)",
                  "HTTP 404"},
        ShownCase{"refused", Fault::None, "could not connect to the download server", ""},
        ShownCase{"timed_out", Fault::Stall, "the download server did not answer in time",
                  "Operation too slow"},
        ShownCase{"broken_off", Fault::Reset, "the download server's answer could not be read",
                  "transfer closed with"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RangeCase {
    const char* name;
    Fault fault;
    std::string fail_text;  // how the fail line's text begins
    // Whether the fault leaves mirror 0 marked dead; first_ok means mirror 0 still delivers the
    // range.
    bool first_dead;
    bool first_ok = false;
};

class MirrorRangeFaults : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MirrorRangeFaults, NextMirrorDeliversTheSameRange) {
    const RangeCase& c = GetParam();
    HttpAgent agent;
    agent.read_timeout = std::chrono::milliseconds(1000);
    Mirrors m(2, agent);
    m.servers[0]->add_fault("file.bin", c.fault);
    auto data = tevra::test::pseudo_random_bytes(1000, 3);

    std::string received;
    int restarts = 0;
    // Each restart clears what was received, so only the mirror that delivers fully decides the
    // result: one restart when mirror 0 succeeds, two when mirror 1 takes over.
    Status got = mirror_fetch_range(
        m.set, "file.bin", 100, 400, [&] { received.clear(), ++restarts; },
        [&](std::span<const std::uint8_t> piece) {
            received.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return std::string();
        });
    m.servers[0]->release_stalls();
    ASSERT_TRUE(got.ok()) << got.error().message;
    // The end, 400, is exclusive: 300 bytes from offset 100, which mirror 1 receives as
    // "bytes=100-399".
    EXPECT_EQ(received, std::string(reinterpret_cast<const char*>(data.data()) + 100, 300));
    if (c.first_ok) {
        EXPECT_EQ(m.set.current, 0u);
        EXPECT_EQ(restarts, 1);
        return;
    }
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(m.set.current, 1u);
    EXPECT_EQ(m.set.dead[0], c.first_dead);
    ASSERT_GE(m.log.size(), 2u);
    EXPECT_EQ(m.log[1].rfind("fail\t" + m.host(0) + "\t" + c.fail_text, 0), 0u) << m.log[1];
    auto asked = m.servers[1]->requests_for("file.bin");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].range, "bytes=100-399");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MirrorRangeFaults,
    ::testing::Values(
        RangeCase{"not_found", Fault::NotFound, "HTTP 404", false},
        RangeCase{"server_error", Fault::ServerError, "HTTP 500", true},
        RangeCase{"no_range", Fault::IgnoreRange, "no range support (HTTP 200)", true},
        RangeCase{"short", Fault::ShortBody, "short read 299/300", true},
        RangeCase{"long", Fault::LongBody, "answer is longer than the 300 bytes", true},
        RangeCase{"reset", Fault::Reset, "", true}, RangeCase{"stall", Fault::Stall, "", true},
        RangeCase{"redirect", Fault::Redirect, "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MirrorFetchRange, LocalWriteFailureDoesNotBlameTheMirror) {
    Mirrors m(2);
    int calls = 0;
    // The first write reports a disk error and later writes succeed: the fetch still succeeds, no
    // mirror is marked dead, and the fail line against host 0 carries the sink's own text.
    Status got = mirror_fetch_range(
        m.set, "file.bin", 0, 10, [] {},
        [&](std::span<const std::uint8_t>) {
            return ++calls == 1 ? std::string("No space left on device") : std::string();
        });
    EXPECT_TRUE(got.ok());
    EXPECT_EQ(m.set.dead, (std::vector<bool>{false, false}));
    EXPECT_EQ(m.log[1], "fail\t" + m.host(0) + "\tNo space left on device");
}

}  // namespace
}  // namespace tevra::core
