/*
 * Tests the install-state records kept under .tevra_launcher: reading them from JSON, writing
 * them, and mapping manifest paths to files on disk. read_state turns any record it cannot parse
 * into an empty State. parse_state, a quick reader, must match parse_state_general and the
 * files-free parse_state_heading on both value and error text. write_state writes indented JSON
 * through a .tmp file and keeps the old record if that write fails. Further tests cover id
 * sanitizing, component listings, the content-addressed cache, and removing or restamping recorded
 * files.
 */
#include "core/update/state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using tevra::test::read_file;
using tevra::test::TempDir;
using tevra::test::write_file;

// Sixty-four hex characters, the length of a stored digest.
const std::string kSha(64, 'a');

struct ReadCase {
    const char* name;
    std::string text;
    State want;
};

class ReadStateTest : public ::testing::TestWithParam<ReadCase> {};

// The text is written straight into the patch target's record file, bypassing write_state, so
// malformed records can be tried.
TEST_P(ReadStateTest, ReadsOrGivesTheEmptyState) {
    TempDir dir;
    auto target = patch_target(dir.path());
    write_file(state_file_path(target), GetParam().text);
    EXPECT_EQ(read_state(target), GetParam().want);
}

// Field order is version, channel, files; each file is path, size, mtime, sha.
const State kOne{"1.0", "main", {{"a/b.dll", 5, 7, kSha}}};

// Every refused form yields the default State, not a partial one. A version given as a number, a
// duplicate key, a file without sha, and a negative or fractional mtime all refuse the whole
// record. Unknown keys are skipped however deeply they nest. Object keys may come in any order,
// and the array form is positional, so three or five items refuse. The size 2^64−1 still reads.
INSTANTIATE_TEST_SUITE_P(
    Records, ReadStateTest,
    ::testing::Values(
        ReadCase{"empty_file", "", {}}, ReadCase{"null", "null", {}},
        ReadCase{"only_version", R"({"version":"2.0"})", {"2.0", "", {}}},
        ReadCase{"version_number", R"({"version":2})", {}},
        ReadCase{"extra_key_skipped", R"({"version":"2.0","x":[1,{"y":null}]})", {"2.0", "", {}}},
        ReadCase{"duplicate_version", R"({"version":"1","version":"2"})", {}},
        ReadCase{
            "file_without_sha", R"({"version":"1","files":[{"path":"a","size":1,"mtime":2}]})", {}},
        ReadCase{"negative_mtime", R"({"files":[{"path":"a","size":1,"mtime":-2,"sha":"x"}]})", {}},
        ReadCase{
            "fractional_mtime", R"({"files":[{"path":"a","size":1,"mtime":2.5,"sha":"x"}]})", {}},
        ReadCase{"full_object",
                 R"( {"files":[{"sha":")" + kSha + R"(","mtime":7,"size":5,"path":"a/b.dll"}],
                     "channel":"main","version":"1.0"} )",
                 kOne},
        ReadCase{"array_forms", R"(["1.0","main",[["a/b.dll",5,7,")" + kSha + R"("]]])", kOne},
        ReadCase{"array_short_file", R"(["1.0","main",[["a/b.dll",5,7]]])", {}},
        ReadCase{"array_too_long", R"(["1.0","main",[],1])", {}},
        ReadCase{"trailing_text", R"({"version":"1"} x)", {}},
        ReadCase{"max_u64",
                 R"({"files":[{"path":"a","size":18446744073709551615,"mtime":0,"sha":"s"}]})",
                 {"", "", {{"a", 18446744073709551615ull, 0, "s"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The quick reader of plain records must answer exactly what the general reader does, value or
// error text, for every form: the ones it reads itself and the ones it hands over.
TEST(ParseState, QuickReaderAgreesWithTheGeneralOne) {
    // Used twice in one list, so a record with repeated identical file objects is compared too.
    const std::string file = R"({"path":"a/b.dll","size":5,"mtime":7,"sha":")" + kSha + R"("})";
    // Accepted and refused texts alike, because the two readers must agree on the exact error text
    // as well as the value.
    const std::vector<std::string> texts = {
        state_to_json(kOne),
        state_to_json(State{}),
        state_to_json(
            State{"2", "beta", {{"x", 0, 0, ""}, {"y/z w.txt", 18446744073709551615ull, 1, "s"}}}),
        "{}",
        " \t\r\n{ \"version\" : \"1\" , \"files\" : [ ] } \n",
        R"({"files":[)" + file + "," + file + R"(],"channel":"c"})",
        R"({"files":[{"sha":"s","mtime":0,"size":10,"path":"p"}]})",
        // Forms the general reader decides.
        R"({"version":"caf\u00e9"})",
        "{\"version\":\"caf\xc3\xa9\"}",
        "{\"version\":\"bad \xff\"}",
        R"({"version":"a\"b\\c"})",
        "{\"version\":\"tab\there\"}",
        R"(["1.0","main",[["a/b.dll",5,7,"s"]]])",
        R"({"files":[["a",1,2,"s"]]})",
        R"({"version":"1","x":1})",
        R"({"files":[{"path":"a","size":1,"mtime":2,"sha":"s","more":true}]})",
        R"({"version":"1","version":"2"})",
        R"({"files":[{"path":"a","path":"b","size":1,"mtime":2,"sha":"s"}]})",
        R"({"files":[{"path":"a","size":01,"mtime":2,"sha":"s"}]})",
        R"({"files":[{"path":"a","size":1e3,"mtime":2,"sha":"s"}]})",
        R"({"files":[{"path":"a","size":1.0,"mtime":2,"sha":"s"}]})",
        R"({"files":[{"path":"a","size":-1,"mtime":2,"sha":"s"}]})",
        R"({"files":[{"path":"a","size":18446744073709551616,"mtime":2,"sha":"s"}]})",
        R"({"files":[{"path":"a","size":1,"mtime":2}]})",
        R"({"files":[{"path":"a","size":"1","mtime":2,"sha":"s"}]})",
        R"({"files":[{"path":null,"size":1,"mtime":2,"sha":"s"}]})",
        R"({"files":{}})",
        R"({"files":[1]})",
        R"({"version":null})",
        R"({"version":"1",})",
        R"({"files":[,]})",
        R"({"version":"1"} x)",
        R"({"version":"1")",
        "{\"version\":\"1\"}\xef\xbb\xbf",
        "\xef\xbb\xbf{}",
        "",
        "null",
        "[]",
        "\"text\"",
    };
    // Each text goes to all three readers and is compared with the general one.
    for (const std::string& text : texts) {
        Result<State> quick = parse_state(text);
        Result<State> general = parse_state_general(text);
        ASSERT_EQ(quick.ok(), general.ok()) << text;
        if (quick.ok()) {
            EXPECT_EQ(*quick, *general) << text;
        } else {
            EXPECT_EQ(quick.error().message, general.error().message) << text;
        }
        // The heading alone: the same verdict and texts, no files.
        Result<State> heading = parse_state_heading(text);
        // A text with bad files must fail here too, with the same message, even though the heading
        // keeps no files.
        ASSERT_EQ(heading.ok(), general.ok()) << text;
        if (heading.ok()) {
            EXPECT_EQ(*heading, (State{general->version, general->channel, {}})) << text;
        } else {
            EXPECT_EQ(heading.error().message, general.error().message) << text;
        }
    }
    // A large record in the written form comes back as it was written.
    State big{"3.1", "main", {}};
    // Sizes up to 1999 * 977 and mtimes near 1.7e18 stay within uint64, spread over seven folders.
    for (int i = 0; i < 2000; ++i) {
        big.files.push_back({"Data/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".sga",
                             static_cast<std::uint64_t>(i) * 977, 1700000000000000000ull + i,
                             kSha});
    }
    auto back = parse_state(state_to_json(big));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, big);
}

// The component target "x" stores its record as component-x.json; the .tmp beside it must be gone
// after a successful write.
TEST(WriteState, ExactTextRoundTripAndTemporaryFile) {
    TempDir dir;
    auto target = component_target(dir.path(), "x");
    ASSERT_TRUE(write_state(target, State{"1", "c", {}}).ok());
    // Two-space indent, keys in the order version, channel, files; an empty file list is written
    // as [].
    EXPECT_EQ(read_file(dir / ".tevra_launcher/component-x.json"),
              "{\n  \"version\": \"1\",\n  \"channel\": \"c\",\n  \"files\": []\n}");
    EXPECT_FALSE(fs::exists(dir / ".tevra_launcher/component-x.tmp"));

    // The quote in the version and the backslash in the path check escaping both on write and on
    // the read-back.
    State full{"1.0 \"beta\"", "main", {{"a/b.dll", 5, 7, kSha}, {"c\\d", 0, 1, kSha}}};
    ASSERT_TRUE(write_state(target, full).ok());
    EXPECT_EQ(read_file(state_file_path(target)),
              "{\n  \"version\": \"1.0 \\\"beta\\\"\",\n  \"channel\": \"main\",\n  \"files\": [\n"
              "    {\n      \"path\": \"a/b.dll\",\n      \"size\": 5,\n      \"mtime\": 7,\n"
              "      \"sha\": \"" +
                  kSha +
                  "\"\n    },\n"
                  "    {\n      \"path\": \"c\\\\d\",\n      \"size\": 0,\n      \"mtime\": 1,\n"
                  "      \"sha\": \"" +
                  kSha + "\"\n    }\n  ]\n}");
    EXPECT_EQ(read_state(target), full);
}

// The record has to exist before the failing write, so the check shows that the failure does not
// touch it.
TEST(WriteState, FailureKeepsTheOldRecord) {
    TempDir dir;
    auto target = patch_target(dir.path());
    ASSERT_TRUE(write_state(target, kOne).ok());
    // A folder in the way of the temporary file makes the write fail.
    fs::create_directories(dir / ".tevra_launcher/state.tmp/x");
    // The temporary name here is state.tmp, and a non-empty folder holds that name.
    Status failed = write_state(target, State{"2", "", {}});
    ASSERT_FALSE(failed.ok());
    // The failure is reported as a disk error, not as a parse error.
    EXPECT_EQ(failed.error().kind, ErrorKind::Disk);
    EXPECT_EQ(read_state(target), kOne);
}

// The text form of a place is the path the path form gives, for every kind of base and path.
TEST(Targets, TextPlaceIsThePathPlace) {
    // Bases include a trailing slash, a relative path, an empty path and the root, crossed with
    // the patch and vanilla mapping.
    for (const fs::path& base : {fs::path("/games/dow2"), fs::path("/games/dow2/"), fs::path("rel"),
                                 fs::path(""), fs::path("/")}) {
        for (const InstallTarget& target :
             {patch_target(base), vanilla_component_target(base, "x")}) {
            for (std::string_view path :
                 {"a.txt", "Data/x/y.sga", "tevra_dlls/a.dll", "Tevra_DLLs/b/c.dll", "../up",
                  "a//b", "/abs", "a/./b", "", "a\\b"}) {
                std::optional<fs::path> place = target_file_path(target, path);
                std::optional<std::string> text = target_file_text(target, path);
                // Both forms must refuse the same paths, and where they accept, the text must
                // equal the native path string.
                ASSERT_EQ(place.has_value(), text.has_value()) << base << " " << path;
                if (place) {
                    EXPECT_EQ(place->native(), *text) << base << " " << path;
                }
            }
        }
    }
}

TEST(Targets, NamesAndMapping) {
    fs::path game = "/g";
    // Only ASCII letters, digits, '-' and '_' survive; the dots, the space and 'é' are dropped,
    // and "..." becomes empty.
    EXPECT_EQ(sanitize_id("a.b c-d_é9"), "abc-d_9");
    EXPECT_EQ(sanitize_id("..."), "");
    // The sanitized id names the file, so "my mod" becomes component-mymod.json.
    EXPECT_EQ(state_file_path(component_target(game, "my mod")),
              "/g/.tevra_launcher/component-mymod.json");
    EXPECT_EQ(state_file_path(vloader_target(game)), "/g/.tevra_launcher/vloader.json");
    auto vanilla = vanilla_component_target(game, "x");
    EXPECT_EQ(state_file_path(vanilla), "/g/.tevra_launcher/vanilla-x.json");
    // For a vanilla component the Tevra_DLLs prefix, in any case, is replaced by halden.
    EXPECT_EQ(*target_file_path(vanilla, "Tevra_DLLs/a/b.dll"), "/g/halden/a/b.dll");
    EXPECT_EQ(*target_file_path(vanilla, "tevra_dlls/a/b.dll"), "/g/halden/a/b.dll");
    // Only a whole first part matches, so Tevra_DLLsX stays; the patch target keeps Tevra_DLLs as
    // written.
    EXPECT_EQ(*target_file_path(vanilla, "Tevra_DLLsX/b.dll"), "/g/Tevra_DLLsX/b.dll");
    EXPECT_EQ(*target_file_path(patch_target(game), "Tevra_DLLs/b.dll"), "/g/Tevra_DLLs/b.dll");
    // Paths that could leave the folder are never joined.
    for (const char* bad :
         {"../x", "a/../../x", "/etc/passwd", "", "a//b", "a/./b", "c:x", "a\\b"}) {
        EXPECT_FALSE(target_file_path(patch_target(game), bad).has_value()) << bad;
    }
}

TEST(Listings, ComponentIds) {
    TempDir dir;
    EXPECT_TRUE(component_ids(dir.path()).empty());
    // Each name breaks the component pattern in one way: empty id, capital C, extra suffix, other
    // prefix, or the patch record.
    for (const char* name : {"component-a.json", "component-.json", "Component-x.json",
                             "component-x.json.bak", "vanilla-v.json", "state.json"}) {
        write_file(dir / ".tevra_launcher" / name, "{}");
    }
    // Only component-a.json qualifies; the vanilla- file is listed separately.
    EXPECT_EQ(component_ids(dir.path()), std::vector<std::string>{"a"});
    EXPECT_EQ(vanilla_component_ids(dir.path()), std::vector<std::string>{"v"});
}

// Storing a file puts it under its hex digest in the cache; storing again under an existing digest
// leaves the content and only moves the time forward.
TEST(Cache, StoreOnceThenOnlyRefreshTheTime) {
    TempDir dir;
    write_file(dir / "f.txt", std::string("hello"));
    // No digest is passed, so the file's content decides the entry name.
    store_in_cache(dir.path(), dir / "f.txt");
    const auto entry =
        cache_dir(dir.path()) / "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    ASSERT_EQ(read_file(entry), "hello");
    // The time is set back 48 hours so that the refresh can be seen as a later time.
    fs::last_write_time(entry, fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto old_time = fs::last_write_time(entry);
    // A given digest is trusted; an existing entry is not rewritten.
    write_file(dir / "g.txt", std::string("other"));
    // The given digest names the existing entry, so g.txt is not copied and "hello" stays.
    store_in_cache(
        dir.path(), dir / "g.txt",
        sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("hello"), 5)));
    EXPECT_EQ(read_file(entry), "hello");
    EXPECT_GT(fs::last_write_time(entry), old_time);
    // The directory still holds a single entry.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(cache_dir(dir.path())), fs::directory_iterator()), 1);
}

TEST(Records, RemoveRestampAndLoaderCheck) {
    TempDir root;
    // Stands in for TempDir with path() and operator/, so the game folder sits one level down and
    // "../outside.txt" names a real file.
    struct {
        fs::path p;
        const fs::path& path() const { return p; }
        fs::path operator/(std::string_view x) const { return p / x; }
    } dir{root / "game"};
    auto target = patch_target(dir.path());
    write_file(dir / "a.txt", std::string("a"));
    write_file(dir / "sub/b.txt", std::string("b"));
    fs::create_directories(dir / "folder.txt");
    // The records are: a file present, one missing, a folder, and a path outside the game folder.
    ASSERT_TRUE(write_state(target, State{"1",
                                          "",
                                          {{"a.txt", 1, 1, kSha},
                                           {"missing.txt", 1, 1, kSha},
                                           {"folder.txt", 1, 1, kSha},
                                           {"../outside.txt", 1, 1, kSha}}})
                    .ok());
    write_file(root / "outside.txt", std::string("keep"));
    // Only a.txt can account for the count of 1: the missing file is skipped, and the folder and
    // outside file are checked to remain. The record file goes as well.
    EXPECT_EQ(remove_installed_files(target), 1u);
    EXPECT_FALSE(fs::exists(state_file_path(target)));
    EXPECT_TRUE(fs::exists(dir / "folder.txt"));
    EXPECT_TRUE(fs::exists(root / "outside.txt"));

    ASSERT_TRUE(write_state(target, State{"1", "", {{"sub/b.txt", 9, 9, kSha}}}).ok());
    // Path matching is case-sensitive here, so "SUB/b.txt" finds nothing and the size 9 stays.
    restamp_state_entry(target, "SUB/b.txt");
    EXPECT_EQ(read_state(target).files[0].size, 9u);
    // The recorded size and mtime become the file's current stamp, and the sha is kept.
    restamp_state_entry(target, "sub/b.txt");
    auto stamp = file_stamp(dir / "sub/b.txt");
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(read_state(target).files[0],
              (StateFile{"sub/b.txt", stamp->size, stamp->mtime, kSha}));
    // After restamping, the entry matches the disk, and it is the one path listed as unchanged.
    EXPECT_TRUE(state_entry_unchanged(target, read_state(target).files[0]));
    EXPECT_EQ(unchanged_file_paths(target), std::vector<std::string>{"sub/b.txt"});

    auto loader = vloader_target(dir.path());
    write_file(dir / "winmm.dll", std::string("hello"));
    const std::string hello = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    // The recorded mtime 0 is not the file's, and the path differs from the file's only in case,
    // yet the loader counts as in place.
    ASSERT_TRUE(write_state(loader, State{"1", "vanilla", {{"WINMM.DLL", 5, 0, hello}}}).ok());
    EXPECT_TRUE(vanilla_loader_in_place(loader));
    std::string upper = hello;
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    // The same digest in upper-case hex does not match, so the comparison is on the exact
    // lower-case text.
    ASSERT_TRUE(write_state(loader, State{"1", "vanilla", {{"winmm.dll", 5, 0, upper}}}).ok());
    EXPECT_FALSE(vanilla_loader_in_place(loader));
}

}  // namespace
}  // namespace tevra::core
