/*
 * Tests the two selection rules of game_mode. is_vanilla_mode needs the exact, case-sensitive word
 * "vanilla" together with a vanilla record whose loader is not empty. effective_channel picks a
 * channel id from a list, falling back step by step.
 */
#include "core/game/game_mode.h"

#include <gtest/gtest.h>

#include "tests/support/config_builders.h"

namespace tevra::core {
namespace {

// Each missing piece fails on its own: wrong case, a trailing space, an empty word, an empty
// loader, an absent record or an absent config.
TEST(GameMode, VanillaNeedsTheWordAndALoader) {
    LauncherConfig with_loader;
    with_loader.vanilla.emplace();
    with_loader.vanilla->loader = "loader-1";
    LauncherConfig empty_loader;
    empty_loader.vanilla.emplace();
    LauncherConfig no_record;

    EXPECT_TRUE(is_vanilla_mode(with_loader, "vanilla"));
    EXPECT_FALSE(is_vanilla_mode(with_loader, "Vanilla"));
    EXPECT_FALSE(is_vanilla_mode(with_loader, "vanilla "));
    EXPECT_FALSE(is_vanilla_mode(with_loader, ""));
    EXPECT_FALSE(is_vanilla_mode(empty_loader, "vanilla"));
    EXPECT_FALSE(is_vanilla_mode(no_record, "vanilla"));
    EXPECT_FALSE(is_vanilla_mode(std::optional<LauncherConfig>(), "vanilla"));
    EXPECT_TRUE(is_vanilla_mode(std::optional<LauncherConfig>(with_loader), "vanilla"));
}

// The cases show this order: the chosen id if listed, else the installed id if listed, else the
// first default channel (main, the first built with true), else the first listed, else empty when
// the list is empty. Matching is exact, so BETA finds nothing.
TEST(GameMode, EffectiveChannelOrder) {
    const std::vector<Channel> channels{test::channel("beta"), test::channel("main", "", true),
                                        test::channel("main2", "", true)};
    struct Case {
        const char* name;
        std::optional<std::string> chosen;
        std::vector<Channel> channels;
        std::string installed;
        std::string want;
    } cases[] = {
        {"chosen_listed", "beta", channels, "main", "beta"},
        {"chosen_gone_installed_listed", "old", channels, "beta", "beta"},
        {"chosen_gone_installed_gone", "old", channels, "older", "main"},
        {"nothing_chosen_first_default", std::nullopt, channels, "", "main"},
        {"no_default_first_listed",
         std::nullopt,
         {test::channel("a"), test::channel("b")},
         "",
         "a"},
        {"ids_exact", "BETA", channels, "", "main"},
        {"no_channels", "beta", {}, "beta", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effective_channel(c.chosen, c.channels, c.installed), c.want) << c.name;
    }
}

}  // namespace
}  // namespace tevra::core
