/*
 * Tests the self-update helpers. They cover version precedence, parsing of the JSON update feed
 * with its error texts, the order of feed endpoints, installer file names built from a version,
 * and the check for an installed copy. Each test feeds one free function a table of inputs and
 * expected results.
 */
#include "app/update/self_update.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

// is_newer_version follows semantic-version precedence, and anything it cannot parse on either
// side counts as not newer.
TEST(SelfUpdateVersionTest, OnlyAHigherPrecedenceIsNewer) {
    struct Case {
        const char* offered;
        const char* running;
        bool newer;
    };
    // Components compare as numbers, so 1.10.0 beats 1.9.9, and a pre-release ranks below its
    // release. Numeric identifiers compare numerically, so rc.10 beats rc.9, and an alphanumeric
    // identifier outranks a numeric one. A longer identifier list wins when its prefix is equal,
    // and build metadata is ignored. A leading "v" is accepted. Two or four components, leading
    // zeros, empty identifiers, stray spaces and a component above 18446744073709551615 are all
    // refused.
    const Case cases[] = {
        {"1.4.27", "1.4.26", true},
        {"1.4.26", "1.4.26", false},
        {"1.4.25", "1.4.26", false},
        {"1.10.0", "1.9.9", true},
        {"2.0.0-rc.1", "1.4.26", true},
        {"1.4.26-rc.1", "1.4.26", false},
        {"1.4.26", "1.4.26-rc.1", true},
        {"1.4.26-rc.10", "1.4.26-rc.9", true},
        {"1.4.26-alpha", "1.4.26-1", true},
        {"1.4.26-alpha.1", "1.4.26-alpha", true},
        {"1.4.26-beta", "1.4.26-alpha.9", true},
        {"1.4.26+build.5", "1.4.26", false},
        {"v1.5.0", "1.4.26", true},
        {"1.5", "1.4.26", false},
        {"1.5.0.1", "1.4.26", false},
        {"01.5.0", "1.4.26", false},
        {"1.5.0-", "1.4.26", false},
        {"1.5.0-01", "1.4.26", false},
        {"1.5.0-a..b", "1.4.26", false},
        {"1.5.0+", "1.4.26", false},
        {" 1.5.0", "1.4.26", false},
        {"", "1.4.26", false},
        {"18446744073709551616.0.0", "1.4.26", false},
        {"18446744073709551615.0.0", "1.4.26", true},
        {"1.5.0", "not a version", false},
    };
    // The streamed pair names the failing case in the test output.
    for (const Case& c : cases) {
        EXPECT_EQ(is_newer_version(c.offered, c.running), c.newer)
            << c.offered << " vs " << c.running;
    }
}

// Only version, notes, url and signature are kept in PendingUpdate. pub_date and unknown members
// such as "extra" are accepted and dropped.
TEST(SelfUpdateFeedTest, ReadsTheFeed) {
    auto feed = parse_update_feed(
        R"({"version":"1.5.0","notes":"- Fixed","pub_date":"2026-01-01T00:00:00Z",)"
        R"("url":"https://dl.example/setup","signature":"c2ln","extra":{"x":[1]}})");
    ASSERT_TRUE(feed.ok()) << feed.error().message;
    EXPECT_EQ(*feed, (PendingUpdate{"1.5.0", "- Fixed", "https://dl.example/setup", "c2ln"}));

    // A null notes member and a missing one both leave notes empty rather than failing the parse.
    for (const char* no_notes : {R"({"version":"1.5.0","notes":null,"url":"u","signature":"s"})",
                                 R"({"version":"1.5.0","url":"u","signature":"s"})"}) {
        auto without = parse_update_feed(no_notes);
        ASSERT_TRUE(without.ok()) << without.error().message;
        EXPECT_FALSE(without->notes.has_value());
    }
}

// Each body must be refused with an error message that contains the given fragment.
TEST(SelfUpdateFeedTest, RefusesBrokenFeeds) {
    struct Case {
        const char* body;
        const char* error_part;
    };
    const Case cases[] = {
        {"", "not JSON"},
        {"[\"1.5.0\"]", "invalid type: sequence"},
        {R"({"url":"u","signature":"s"})", "missing field `version`"},
        {R"({"version":"1.5.0","signature":"s"})", "missing field `url`"},
        {R"({"version":"1.5.0","url":"u"})", "missing field `signature`"},
        {R"({"version":150,"url":"u","signature":"s"})", "invalid type: integer `150`"},
        {R"({"version":"1.5.0","notes":5,"url":"u","signature":"s"})", "invalid type"},
        {R"({"version":"1.5.0","version":"9.0.0","url":"u","signature":"s"})",
         "duplicate field `version`"},
        {R"({"version":"latest","url":"u","signature":"s"})", "is not a semantic version"},
        {R"({"version":"1.5.0","url":"u","signature":"s"} x)", "not JSON"},
    };
    for (const Case& c : cases) {
        auto feed = parse_update_feed(c.body);
        ASSERT_FALSE(feed.ok()) << c.body;
        // This is a substring match, so a message may carry more text than the fragment.
        EXPECT_NE(feed.error().message.find(c.error_part), std::string::npos)
            << c.body << ": " << feed.error().message;
    }
}

// Each community base gets "/tevra/dl/updater.json" appended, in the order given, and the
// code-hosting feed comes last. Bases that are empty or not URLs produce nothing.
TEST(SelfUpdateEndpointsTest, CommunityBasesInOrderThenTheCodeHostingFeed) {
    const std::string code =
        "https://code.example/qorvel/brenn/releases/latest/download/updater.json";
    EXPECT_EQ(community_feed_endpoints({"https://b.example", "http://127.0.0.1:8080"}, code),
              (std::vector<std::string>{"https://b.example/tevra/dl/updater.json",
                                        "http://127.0.0.1:8080/tevra/dl/updater.json", code}));
    // Bases that make no URL are left out; so is an empty code-hosting feed.
    EXPECT_EQ(community_feed_endpoints({"", "not a url", "https://a.example"}, ""),
              (std::vector<std::string>{"https://a.example/tevra/dl/updater.json"}));

    // choose_feed_endpoints keeps the given list unless it is empty or holds only the code-hosting
    // feed; in those cases it falls back to the built-in list.
    const std::vector<std::string> built_in{"https://s1/f", "https://s2/f"};
    EXPECT_EQ(choose_feed_endpoints({"x", "y"}, built_in), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(choose_feed_endpoints({code}, built_in), built_in);
    EXPECT_EQ(choose_feed_endpoints({}, built_in), built_in);
}

// Only ASCII letters, digits, '.', '-' and '+' survive from the version. Slashes, spaces, shell
// characters, control bytes and non-ASCII bytes are dropped, so "../../etc/passwd" becomes
// "....etcpasswd".
TEST(SelfUpdateInstallerTest, FileNameKeepsOnlySafeVersionCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.5.0", "TevraLauncher-1.5.0-setup"},
        {"1.5.0-rc.1+b7", "TevraLauncher-1.5.0-rc.1+b7-setup"},
        {"../../etc/passwd", "TevraLauncher-....etcpasswd-setup"},
        {"1.5 0;rm -rf ~", "TevraLauncher-1.50rm-rf-setup"},
        {"1.5\xC3\xA9\n\t\"$(x)", "TevraLauncher-1.5x-setup"},
        {"", "TevraLauncher--setup"},
    };
    for (const auto& [version, name] : cases) EXPECT_EQ(installer_file_name(version), name);
}

// A directory named uninstall does not count. Only a regular file of that name beside the program
// marks the copy as installed.
TEST(SelfUpdateInstallerTest, InstalledMeansAnUninstallFileBesideTheProgram) {
    test::TempDir dir;
    EXPECT_FALSE(is_installed_copy(dir.path()));
    std::filesystem::create_directory(dir / "uninstall");
    EXPECT_FALSE(is_installed_copy(dir.path()));
    std::filesystem::remove(dir / "uninstall");
    test::write_file(dir / "uninstall", "#!/bin/sh\n");
    EXPECT_TRUE(is_installed_copy(dir.path()));
}

}  // namespace
}  // namespace tevra::app
