/*
 * Tests the Steam helpers. active_user_from_registry_text reads ActiveUser from the
 * Registry/HKCU/Software/Valve/Steam/ActiveProcess block of registry text. HomeSteamHost lists
 * Steam root candidates under a home folder and reads the active user from .steam/registry.vdf.
 * registry() wraps a body in that nested key path, so each case only gives what sits inside
 * ActiveProcess.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/steam.h"

namespace tevra::platform {
namespace {

namespace fs = std::filesystem;

// The "language" value next to ActiveProcess checks that sibling values are passed over.
std::string registry(const std::string& active_process_body) {
    return "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
           "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"language\"\t\t\"english\"\n"
           "\t\t\t\t\t\"ActiveProcess\"\n\t\t\t\t\t{\n" +
           active_process_body + "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

struct RegistryCase {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> want;
};

// Each RegistryCase runs as its own test, named after its name field by the lambda at the end of
// the instantiation.
class RegistryText : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryText, ReadsActiveUser) {
    EXPECT_EQ(active_user_from_registry_text(GetParam().text), GetParam().want);
}

// Zero means signed out and gives no user. The value must be all digits and fit in 32 bits, so
// 4294967295 is kept and 4294967296 rejected. Key names match in any case. An ActiveUser outside
// ActiveProcess is ignored, and empty or cut-short text gives no user.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryText,
    ::testing::Values(
        RegistryCase{"signed_in", registry("\"pid\" \"4242\"\n\"ActiveUser\" \"12345678\"\n"),
                     12345678u},
        RegistryCase{"signed_out_zero", registry("\"ActiveUser\" \"0\"\n"), std::nullopt},
        RegistryCase{"no_value", registry("\"pid\" \"4242\"\n"), std::nullopt},
        RegistryCase{"not_a_number", registry("\"ActiveUser\" \"12ab\"\n"), std::nullopt},
        RegistryCase{"over_32_bits", registry("\"ActiveUser\" \"4294967296\"\n"), std::nullopt},
        RegistryCase{"largest_32_bits", registry("\"ActiveUser\" \"4294967295\"\n"), 4294967295u},
        RegistryCase{"keys_any_case",
                     "\"registry\" { \"hkcu\" { \"software\" { \"valve\" { \"steam\" { "
                     "\"activeprocess\" { \"activeuser\" \"77\" } } } } } }",
                     77u},
        RegistryCase{"same_name_elsewhere_ignored",
                     "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { "
                     "\"ActiveUser\" \"55\" \"Other\" { \"ActiveUser\" \"66\" } } } } } }",
                     std::nullopt},
        RegistryCase{"empty_file", "", std::nullopt},
        RegistryCase{"cut_short", "\"Registry\" { \"HKCU\" { \"Software\" {", std::nullopt}),
    [](const auto& info) { return info.param.name; });

class HomeSteamHostTest : public ::testing::Test {
protected:
    // Each test gets a fresh, empty home folder under /tmp, removed again in TearDown.
    void SetUp() override {
        char pattern[] = "/tmp/tevra-steamhost-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
    }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_;
};

TEST_F(HomeSteamHostTest, CandidatesInOrderIncludingFlatpak) {
    HomeSteamHost host(home_);
    // The expected order is .steam/steam, .steam/root, .local/share/Steam and then the Flatpak
    // data path, all under the given home.
    std::vector<fs::path> want{home_ / ".steam/steam", home_ / ".steam/root",
                               home_ / ".local/share/Steam",
                               home_ / ".var/app/com.valvesoftware.Steam/.local/share/Steam"};
    EXPECT_EQ(host.root_candidates(), want);
}

TEST_F(HomeSteamHostTest, ActiveUserFromRegistryFile) {
    HomeSteamHost host(home_);
    EXPECT_EQ(host.active_user(), std::nullopt);  // no registry file
    fs::create_directories(home_ / ".steam");
    // The file is rewritten between calls, so each active_user call must read it again rather than
    // reuse an earlier answer.
    std::ofstream(home_ / ".steam/registry.vdf") << registry("\"ActiveUser\" \"1001\"\n");
    EXPECT_EQ(host.active_user(), 1001u);
    std::ofstream(home_ / ".steam/registry.vdf") << registry("\"ActiveUser\" \"0\"\n");
    EXPECT_EQ(host.active_user(), std::nullopt);
}

TEST(HomeSteamHost, EmptyHomeHasNothing) {
    // An empty home path gives no candidates and no user, rather than paths relative to the
    // current folder.
    HomeSteamHost host{fs::path()};
    EXPECT_TRUE(host.root_candidates().empty());
    EXPECT_EQ(host.active_user(), std::nullopt);
}

}  // namespace
}  // namespace tevra::platform
