/*
 * Tests HostLists, which builds the mirror base list and the API host list from built-in entries,
 * an optional config list, a user-entered extra mirror and learned API hosts. It hands the
 * probe-able candidates to a shared Reach as targets, while the list it returns follows Reach's
 * ranking. The free helpers split_host_list, dedupe_hosts and mark_first_mirror_lost are checked
 * as well.
 */
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tevra::app {
namespace {

using Strings = std::vector<std::string>;

// The built-in mirrors include a blank entry and a tab-padded one, and the built-in API hosts
// include a leading space and an empty entry. lists is declared after reach because it is
// constructed with it.
class HostListsTest : public ::testing::Test {
protected:
    Strings builtin{
        "https://m1.example/tv/0123456789abcdef/", "https://m2.example/tv/0123456789abcdef/",
        "https://m3.example/tv/0123456789abcdef/", "https://m4.example/tv/0123456789abcdef/"};
    Reach reach;
    HostLists lists{reach,
                    {builtin[0], " ", builtin[1], builtin[2] + "\t", builtin[3]},
                    {" https://tevra-mod.games", "", "https://api.tevramod.net"}};
};

// Blank entries drop and padding is trimmed. The mirror targets are only set once mirror_bases is
// called, here with no extra and no config.
TEST_F(HostListsTest, BuiltinListsAreTrimmed) {
    EXPECT_EQ(lists.api_host_list(),
              (Strings{"https://tevra-mod.games", "https://api.tevramod.net"}));
    lists.mirror_bases("", nullptr);
    EXPECT_EQ(reach.reach_targets(ReachService::Mirrors), builtin);
}

// A saved 5 ms probe moves builtin[2] to the front of the returned list, while the targets keep
// the built-in order.
TEST_F(HostListsTest, NoExtraNoConfigGivesBuiltinsInReachOrderAsTargets) {
    reach.install_saved_probes(ReachService::Mirrors, {Probe{builtin[2], 5, ""}});
    Strings got = lists.mirror_bases("", nullptr);
    EXPECT_EQ(got, (Strings{builtin[2], builtin[0], builtin[1], builtin[3]}));
    EXPECT_EQ(reach.reach_targets(ReachService::Mirrors), builtin);
}

// upper is builtin[1] with its first 14 characters upper-cased and its trailing slash removed. It
// still counts as the same base, so the built-in copy drops while the config text is kept exactly
// as written.
TEST_F(HostListsTest, ConfigEntriesStayAsWrittenAndBuiltinCopiesDrop) {
    std::string upper = builtin[1];
    upper.pop_back();
    for (std::size_t i = 0; i < 14; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    Strings config{upper, " http://lead.example/", ""};
    Strings got = lists.mirror_bases("", &config);
    // Nothing measured yet: given order; the empty and the untrimmed entries are targets too.
    Strings targets{upper, " http://lead.example/", "", builtin[0], builtin[2], builtin[3]};
    EXPECT_EQ(reach.reach_targets(ReachService::Mirrors), targets);
    EXPECT_EQ(got, targets);
}

// The extra mirror is trimmed and put first, ahead of the ranked list, but it never becomes a
// target. The config entry equal to it by case and slash is dropped from both lists. builtin[3]
// comes next on its 1 ms probe, and the size of 6 is the extra, c.example and the four built-ins.
TEST_F(HostListsTest, ExtraMirrorTrimmedFirstAndNeverATarget) {
    reach.install_saved_probes(ReachService::Mirrors,
                               {Probe{builtin[3], 1, ""}, Probe{"https://own.example/m/", 0, ""}});
    Strings config{"https://OWN.example/m", "https://c.example/"};
    Strings got = lists.mirror_bases("\xC2\xA0 https://own.example/m/ \t", &config);
    EXPECT_EQ(got.front(), "https://own.example/m/");
    EXPECT_EQ(got[1], builtin[3]);
    EXPECT_EQ(got.size(), 6u);
    Strings targets{"https://c.example/", builtin[0], builtin[1], builtin[2], builtin[3]};
    EXPECT_EQ(reach.reach_targets(ReachService::Mirrors), targets);
}

// An extra mirror with another scheme still leads the list but is left out of the targets.
TEST_F(HostListsTest, ExtraMirrorOfAnotherSchemeIsStillListedButNotATarget) {
    Strings got = lists.mirror_bases("ftp://x/", nullptr);
    EXPECT_EQ(got.front(), "ftp://x/");
    EXPECT_EQ(reach.reach_targets(ReachService::Mirrors), builtin);
}

// The http host drops, trailing slashes and surrounding padding are trimmed, and copies of
// built-ins (by case and slash) drop. The rest follow the built-ins, both in the list and as API
// targets.
TEST_F(HostListsTest, LearnedApiHosts) {
    lists.set_learned_api_hosts({"http://plain.example", "https://slash.example//",
                                 " \thttps://blank.example\xE2\x80\x83", "HTTPS://TEVRA-MOD.GAMES/",
                                 "https://api.tevramod.net"});
    Strings want{"https://tevra-mod.games", "https://api.tevramod.net", "https://slash.example",
                 "https://blank.example"};
    EXPECT_EQ(lists.api_host_list(), want);
    EXPECT_EQ(reach.reach_targets(ReachService::Api), want);

    // An empty learned list puts the API targets back to the built-ins alone.
    lists.set_learned_api_hosts({});
    EXPECT_EQ(reach.reach_targets(ReachService::Api),
              (Strings{"https://tevra-mod.games", "https://api.tevramod.net"}));
}

// Losing the base that is already first changes nothing, and an empty list with an empty base is
// handled. Serving from b while a is first demotes a to the end as unanswered with error lost.
TEST_F(HostListsTest, MarkFirstMirrorLost) {
    reach.install_saved_probes(ReachService::Mirrors,
                               {Probe{"https://a/", 1, ""}, Probe{"https://b/", 2, ""}});
    Strings bases{"https://a/", "https://b/"};
    mark_first_mirror_lost(reach, bases, "https://a/", true);
    EXPECT_EQ(reach.ranking(ReachService::Mirrors)[0].base, "https://a/");
    mark_first_mirror_lost(reach, {}, "", false);
    mark_first_mirror_lost(reach, bases, "https://b/", true);
    reach.wait_background_runs();
    auto r = reach.ranking(ReachService::Mirrors);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], (Probe{"https://a/", std::nullopt, "lost"}));
}

// Pieces are split on ';' and blank pieces drop. dedupe_hosts keeps the first spelling of each
// base, comparing by case and trailing slashes.
TEST(HostListsSplit, SplitAndDedupe) {
    EXPECT_EQ(split_host_list(" a ;;b;\xE3\x80\x80;c "), (Strings{"a", "b", "c"}));
    EXPECT_EQ(dedupe_hosts({"https://A/", "https://a", "https://a//", "https://b"}),
              (Strings{"https://A/", "https://b"}));
}

}  // namespace
}  // namespace tevra::app
