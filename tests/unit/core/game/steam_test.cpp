/*
 * Tests Steam discovery. vdf_tokens splits VDF text, parse_login_users and choose_steam_account
 * pick an account, and library_paths_in_vdf reads library paths. steam_roots, steam_libraries,
 * find_game_in_steam, locate_game_dir and active_steam_account run against a host that supplies
 * root candidates and an active user: FixedSteamHost sets both by hand, while HomeSteamHost works
 * from a home folder. SteamFixture builds that home under /tmp, with one real root and two
 * symlinks to it, and deletes it after each test.
 */
#include "core/game/steam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/game/game.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

// A Steam host whose candidates and active user a test sets by hand.
struct FixedSteamHost final : platform::SteamHost {
    // Returned unchanged by root_candidates; left empty, the host has no Steam at all.
    std::vector<fs::path> candidates;
    // Returned by active_user; nullopt means no active user is known.
    std::optional<std::uint32_t> user;
    std::vector<fs::path> root_candidates() const override { return candidates; }
    std::optional<std::uint32_t> active_user() const override { return user; }
};

// --- loginusers.vdf ---------------------------------------------------------------------------

TEST(VdfTokens, QuotesEscapesAndBraces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(vdf_tokens("\"a\" { \"b\\\"c\" \"d\\\\e\" } bare \"{\""),
              (V{"a", "{", "b\"c", "d\\e", "}", "{"}));
    // An unclosed quote still yields its text up to the end, and a lone backslash at the very end
    // is dropped.
    EXPECT_EQ(vdf_tokens("\"open to the end"), (V{"open to the end"}));
    EXPECT_EQ(vdf_tokens("\"ends in backslash\\"), (V{"ends in backslash"}));
    EXPECT_EQ(vdf_tokens("no tokens here"), V{});
}

// One tab-indented account block: the quoted id, then the body between braces.
std::string block(const std::string& id, const std::string& body) {
    return "\t\"" + id + "\"\n\t{\n" + body + "\t}\n";
}
std::string users(const std::string& blocks) { return "\"users\"\n{\n" + blocks + "}\n"; }

// Two well-formed 17-digit ids; wrong_length_or_prefix below shows that ids differing in length or
// leading digit start no account.
const std::string kA = "76561197960287930";
const std::string kB = "76561198000000001";

struct ChoiceCase {
    const char* name;
    std::optional<std::uint32_t> active;
    std::string file;
    std::optional<SteamAccount> want;
};

// Parameterised over ChoiceCase; the name field becomes each instance's name suffix.
class AccountChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(AccountChoice, PicksTheRightAccount) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(choose_steam_account(c.active, parse_login_users(c.file)), c.want);
}

// Rules the cases pin down: MostRecent exactly "1" beats any timestamp, otherwise the larger
// timestamp wins and ties go to the later block, and bad timestamps count as zero. Key names match
// in any case. A known active user overrides the file and yields an id even when no block lists
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountChoice,
    ::testing::Values(
        ChoiceCase{"most_recent_beats_timestamps", std::nullopt,
                   users(block(kA,
                               "\"PersonaName\" \"Alpha\" \"Timestamp\" \"1\" "
                               "\"MostRecent\" \"1\"\n") +
                         block(kB, "\"PersonaName\" \"Beta\" \"Timestamp\" \"1999999999\"\n")),
                   SteamAccount{kA, "Alpha"}},
        ChoiceCase{"larger_timestamp", std::nullopt,
                   users(block(kA, "\"personaname\" \"Alpha\" \"timestamp\" \"500\"\n") +
                         block(kB, "\"personaname\" \"Beta\" \"timestamp\" \"400\"\n")),
                   SteamAccount{kA, "Alpha"}},
        ChoiceCase{"tie_takes_later_block", std::nullopt,
                   users(block(kA, "\"PersonaName\" \"Alpha\" \"Timestamp\" \"500\"\n") +
                         block(kB, "\"PersonaName\" \"Beta\" \"Timestamp\" \"500\"\n")),
                   SteamAccount{kB, "Beta"}},
        ChoiceCase{"bad_timestamps_count_zero", std::nullopt,
                   users(block(kA, "\"Timestamp\" \"+7\"\n") +
                         block(kB, "\"Timestamp\" \"99999999999999999999\"\n")),
                   SteamAccount{kA, ""}},
        ChoiceCase{"most_recent_must_be_exactly_1", std::nullopt,
                   users(block(kA, "\"MostRecent\" \"01\" \"Timestamp\" \"9\"\n") +
                         block(kB, "\"MostRecent\" \"true\" \"Timestamp\" \"8\"\n")),
                   SteamAccount{kA, ""}},
        ChoiceCase{"active_user_listed", 39734273u,
                   users(block(kA, "\"PersonaName\" \"Alpha\" \"MostRecent\" \"1\"\n") +
                         block(kB, "\"PersonaName\" \"Beta\"\n")),
                   SteamAccount{kB, "Beta"}},
        ChoiceCase{"active_user_not_listed", 5u,
                   users(block(kA, "\"PersonaName\" \"Alpha\" \"MostRecent\" \"1\"\n")),
                   SteamAccount{"76561197960265733", ""}},
        ChoiceCase{"active_user_without_file", 5u, "", SteamAccount{"76561197960265733", ""}},
        ChoiceCase{"escaped_quote_in_name", std::nullopt,
                   users(block(kA, "\"PersonaName\" \"The \\\"Boss\\\"\"\n")),
                   SteamAccount{kA, "The \"Boss\""}},
        ChoiceCase{"later_name_wins", std::nullopt,
                   users(block(kA, "\"PersonaName\" \"Old\" \"PersonaName\" \"New\"\n")),
                   SteamAccount{kA, "New"}},
        ChoiceCase{"id_as_value_starts_no_block", std::nullopt, "\"x\" \"" + kB + "\" \"y\" \"z\"",
                   std::nullopt},
        ChoiceCase{"wrong_length_or_prefix", std::nullopt,
                   users(block("7656119796028793", "") + block("86561197960287930", "")),
                   std::nullopt},
        ChoiceCase{"nothing", std::nullopt, "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Braces are not tracked as nesting, so the inner } closes the account block and the Timestamp
// after it is never read, leaving rank 0.
TEST(LoginUsers, NestedBlockIsReadFlat) {
    auto logins = parse_login_users(
        users(block(kA, "\"inner\" { \"PersonaName\" \"Deep\" }\n\"Timestamp\" \"3\"\n")));
    ASSERT_EQ(logins.size(), 1u);
    // The inner closing brace ends the block before its Timestamp.
    EXPECT_EQ(logins[0].rank, 0u);
}

// --- libraryfolders.vdf ----------------------------------------------------------------------

TEST(LibraryVdf, PathLinesOnly) {
    std::string text =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n"
        "\t\t\"path\"\t\t\"/home/p/.local/share/Steam\"\n"
        "\t\t\"label\"\t\t\"/not/a/path\"\n"
        "\t\t\"apps\" { \"56400\" \"123\" }\n\t}\n"
        "\t\"1\" { \n  \"path\"   \"/mnt/games\\\\lib\"  \n }\n"
        "\"pathology\" \"/no\"\n"
        "\"Path\" \"/case/matters\"\n"
        "\"path\" \"relative/lib\"\n"
        "\"path\" \"\"\n"
        "\"path\"\t\"/last\"";
    EXPECT_EQ(library_paths_in_vdf(text),
              (std::vector<std::string>{"/home/p/.local/share/Steam", "/mnt/games\\lib", "/last"}));
}

// --- fixture Steam installations --------------------------------------------------------------

class SteamFixture : public ::testing::Test {
protected:
    // mkdtemp fills the XXXXXX in place; canonical resolves /tmp, so expected paths match the
    // resolved paths the lookups return.
    void SetUp() override {
        char pattern[] = "/tmp/tevra-steam-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = fs::canonical(pattern);
        // The usual Linux install: the real root in ~/.local/share/Steam, ~/.steam/steam and
        // ~/.steam/root links to it.
        main_root_ = home_ / ".local/share/Steam";
        fs::create_directories(main_root_ / "steamapps/common");
        fs::create_directories(home_ / ".steam");
        fs::create_directory_symlink(main_root_, home_ / ".steam/steam");
        // A relative link, resolved from .steam, reaches the same root as the absolute one.
        fs::create_directory_symlink("../.local/share/Steam", home_ / ".steam/root");
    }
    void TearDown() override { fs::remove_all(home_); }

    // Creates steamapps/common, which is enough for a folder to act as a library or a root here.
    fs::path make_library(const std::string& name) {
        fs::path lib = home_ / name;
        fs::create_directories(lib / "steamapps/common");
        return lib;
    }
    // Creates the game folder with a small marker file in it, the regular file the lookups check
    // for.
    static fs::path install_game(const fs::path& library) {
        fs::path game = library / "steamapps/common/Dawn of War II - Retribution";
        fs::create_directories(game);
        std::ofstream(game / "DOW2.exe") << "MZ";
        return game;
    }
    // Writes one numbered block per library holding its path, in the order given.
    void write_libraryfolders(const fs::path& root, const std::vector<fs::path>& libs) {
        std::ofstream out(root / "steamapps/libraryfolders.vdf");
        out << "\"libraryfolders\"\n{\n";
        for (std::size_t i = 0; i < libs.size(); ++i) {
            out << "\t\"" << i << "\"\n\t{\n\t\t\"path\"\t\t\"" << libs[i].string() << "\"\n\t}\n";
        }
        out << "}\n";
    }
    fs::path home_;
    fs::path main_root_;
};

// Both links resolve to main_root_, so it is listed once. The second folder under .var has
// steamapps and is kept as its own root, after the first.
TEST_F(SteamFixture, SymlinkedRootsCountOnce) {
    platform::HomeSteamHost host(home_);
    fs::path flatpak = home_ / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    fs::create_directories(flatpak / "steamapps");
    EXPECT_EQ(steam_roots(host), (std::vector<fs::path>{main_root_, flatpak}));
}

// A candidate counts only if it exists and has steamapps; main_root_/. resolves to main_root_ and
// is not listed twice.
TEST_F(SteamFixture, CandidatesWithoutSteamappsAreDropped) {
    FixedSteamHost host;
    fs::create_directories(home_ / "empty-steam");
    host.candidates = {home_ / "missing", home_ / "empty-steam", main_root_, main_root_ / "."};
    EXPECT_EQ(steam_roots(host), (std::vector<fs::path>{main_root_}));
}

// Each root comes first, followed by its own libraries in file order. A library already listed is
// skipped, so lib1 appears only once, and a missing one (lib_gone) is left out.
TEST_F(SteamFixture, LibrariesInterleaveWithRoots) {
    fs::path lib1 = make_library("lib1");
    fs::path lib_gone = home_ / "unplugged";
    fs::path second_root = make_library("second-root");
    fs::path lib2 = make_library("lib2");
    write_libraryfolders(main_root_, {main_root_, lib_gone, lib1});
    write_libraryfolders(second_root, {lib1, lib2});
    EXPECT_EQ(steam_libraries({main_root_, second_root}),
              (std::vector<fs::path>{main_root_, lib1, second_root, lib2}));
}

// The bytes after the path make the file invalid UTF-8, so the whole file is ignored, even the
// valid line before them, and only the root remains.
TEST_F(SteamFixture, NonUtf8LibraryFileIsSkipped) {
    fs::path lib1 = make_library("lib1");
    std::ofstream(main_root_ / "steamapps/libraryfolders.vdf")
        << "\"path\" \"" << lib1.string() << "\"\n\xff\xfe";
    EXPECT_EQ(steam_libraries({main_root_}), (std::vector<fs::path>{main_root_}));
}

// The marker must be a regular file, so the directory named like it in lib1 does not count; asking
// for another marker name finds nothing.
TEST_F(SteamFixture, GameInLibraryAndMarkerRule) {
    platform::HomeSteamHost host(home_);
    fs::path lib1 = make_library("lib1");
    fs::path lib2 = make_library("lib2");
    write_libraryfolders(main_root_, {lib1, lib2});
    // lib1 holds a folder named like the marker: not a game folder.
    fs::create_directories(lib1 / "steamapps/common/Dawn of War II - Retribution/DOW2.exe");
    EXPECT_EQ(find_game_in_steam(host, "Dawn of War II - Retribution", "DOW2.exe"), std::nullopt);
    fs::path game = install_game(lib2);
    EXPECT_EQ(find_game_in_steam(host, "Dawn of War II - Retribution", "DOW2.exe"), game);
    EXPECT_EQ(find_game_in_steam(host, "Dawn of War II - Retribution", "Other.exe"), std::nullopt);
}

// Found through the relative .steam/root link, but reported under the resolved root path.
TEST_F(SteamFixture, GameInRootCarriesCanonicalPath) {
    FixedSteamHost host;
    host.candidates = {home_ / ".steam/root"};
    install_game(main_root_);
    auto found = find_game_in_steam(host, "Dawn of War II - Retribution", "DOW2.exe");
    EXPECT_EQ(found, main_root_ / "steamapps/common/Dawn of War II - Retribution");
}

// A saved folder is used while its marker exists. Otherwise Steam's copy is returned with
// found_in_steam set, so it can be saved; with neither, dir is nullopt.
TEST_F(SteamFixture, SavedFolderStaleOrGood) {
    platform::HomeSteamHost host(home_);
    fs::path picked = home_ / "picked";
    fs::create_directories(picked);
    std::ofstream(picked / "DOW2.exe") << "MZ";
    const char* folder = "Dawn of War II - Retribution";

    // A good saved folder wins over Steam and is not re-saved.
    fs::path in_steam = install_game(main_root_);
    GameDirLookup good = locate_game_dir(picked, host, folder, "DOW2.exe");
    EXPECT_EQ(good.dir, picked);
    EXPECT_FALSE(good.found_in_steam);

    // Its marker gone, Steam's folder replaces it.
    fs::remove(picked / "DOW2.exe");
    GameDirLookup replaced = locate_game_dir(picked, host, folder, "DOW2.exe");
    EXPECT_EQ(replaced.dir, in_steam);
    EXPECT_TRUE(replaced.found_in_steam);

    // Nothing anywhere: no answer, nothing to save.
    fs::remove(in_steam / "DOW2.exe");
    GameDirLookup none = locate_game_dir(picked, host, folder, "DOW2.exe");
    EXPECT_EQ(none.dir, std::nullopt);
    EXPECT_FALSE(none.found_in_steam);
}

// Roots are tried in order: a loginusers file with no account blocks lets the second root answer,
// and once the first root lists an account, the second is not used.
TEST_F(SteamFixture, AccountFromSecondRootOnlyWhenFirstHasNone) {
    FixedSteamHost host;
    fs::path second = make_library("other-steam");
    host.candidates = {main_root_, second};
    fs::create_directories(main_root_ / "config");
    fs::create_directories(second / "config");
    std::ofstream(second / "config/loginusers.vdf")
        << users(block(kB, "\"PersonaName\" \"Second\"\n"));
    std::ofstream(main_root_ / "config/loginusers.vdf") << "\"users\" { }";
    EXPECT_EQ(active_steam_account(host), (SteamAccount{kB, "Second"}));

    std::ofstream(main_root_ / "config/loginusers.vdf")
        << users(block(kA, "\"PersonaName\" \"First\"\n"));
    EXPECT_EQ(active_steam_account(host), (SteamAccount{kA, "First"}));
}

// Without registry.vdf the MostRecent block wins. Once .steam/registry.vdf names an active user,
// the block for that user (Beta here) is chosen instead.
TEST_F(SteamFixture, AccountWithAndWithoutRegistryActiveUser) {
    platform::HomeSteamHost host(home_);
    fs::create_directories(main_root_ / "config");
    std::ofstream(main_root_ / "config/loginusers.vdf")
        << users(block(kA, "\"PersonaName\" \"Alpha\" \"MostRecent\" \"1\"\n") +
                 block(kB, "\"PersonaName\" \"Beta\"\n"));
    EXPECT_EQ(active_steam_account(host), (SteamAccount{kA, "Alpha"}));

    std::ofstream(home_ / ".steam/registry.vdf")
        << "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"ActiveProcess\" "
           "{ \"ActiveUser\" \"39734273\" } } } } } }";
    EXPECT_EQ(active_steam_account(host), (SteamAccount{kB, "Beta"}));
}

// No candidates means no roots, so there is no file to read and no account.
TEST(Steam, NoSteamNoAccount) {
    FixedSteamHost host;
    EXPECT_EQ(active_steam_account(host), std::nullopt);
}

}  // namespace
}  // namespace tevra::core
