/*
 * Tests two functions. `adopt_unrecorded_install` writes a state record for a game folder that has
 * a `Tevra.module` marker but no record. `download_costs` and `download_cost` price each channel's
 * version against the installed record, the installed manifest and the content cache. A
 * `Manifests` fake serves manifests by version and logs every load, so tests can check load order
 * and that nothing is loaded at all. `BusyJob` holds the update job to show that adoption does not
 * run while an update does, while costs are still computed.
 */
#include "core/update/installed_version.h"

#include <cctype>

#include <gtest/gtest.h>

#include "core/update/cdc.h"
#include "tests/support/busy_job.h"
#include "tests/support/config_builders.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

// SHA-256 of the text's bytes, as `file_of` needs for a manifest entry.
Digest digest_of(const std::string& text) {
    return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size()));
}

// Size and digest come from `content`, but `chunks` is taken as given and not checked against it,
// so tests can pick chunk ids and lengths freely.
ManifestFile file_of(const std::string& path, const std::string& content,
                     std::vector<ChunkRef> chunks = {}) {
    ManifestFile f;
    f.path = path;
    f.size = content.size();
    f.sha = digest_of(content);
    f.chunks = std::move(chunks);
    return f;
}

// Manifests by version; every load is noted, in order.
struct Manifests {
    std::map<std::string, UpdateManifest> known;
    std::vector<std::string> loads;
    // The loader captures `this`, so the `Manifests` object must outlive every copy of it.
    ManifestLoader loader() {
        return [this](std::string_view version) -> Result<UpdateManifest> {
            loads.emplace_back(version);
            auto it = known.find(std::string(version));
            // An unknown version fails as a network error, as a missing manifest on a server
            // would.
            if (it == known.end()) return Error::network("404 for " + std::string(version));
            return it->second;
        };
    }
    // Adding a version again replaces its earlier manifest.
    void add(const std::string& version, std::vector<ManifestFile> files) {
        known[version] = UpdateManifest{version, std::move(files)};
    }
};

class InstalledVersionTest : public ::testing::Test {
protected:
    // Creates parent folders first, so nested paths such as "data/a.bin" can be written.
    void put(const std::string& path, const std::string& content) {
        fs::create_directories((game() / path).parent_path());
        test::write_file(game() / path, content);
    }
    fs::path game() const { return dir_.path(); }
    test::TempDir dir_;
    Manifests manifests_;
    Job<UpdateProgress> update_job_{"the update job", {}};
};

TEST_F(InstalledVersionTest, AdoptsAnUnrecordedInstallDefaultChannelFirst) {
    put("Tevra.module", "mod");
    put("data/a.bin", "alpha");
    put("data/b.bin", "beta-2");
    manifests_.add("v1", {file_of("data/a.bin", "alpha"), file_of("data/b.bin", "beta-1")});
    manifests_.add("v2", {file_of("data/a.bin", "alpha"), file_of("data/b.bin", "beta-2")});
    // The third argument marks a channel as a default, as the expected load order shows.
    std::vector<Channel> channels{test::channel("old", "v1"), test::channel("gone", "v9", true),
                                  test::channel("main", "v2", true)};

    EXPECT_TRUE(adopt_unrecorded_install(game(), channels, manifests_.loader(), update_job_));
    // Defaults first in configuration order; the missing manifest is skipped.
    EXPECT_EQ(manifests_.loads, (std::vector<std::string>{"v9", "v2"}));
    // The record lives at `patch_target` of the game folder.
    State record = read_state(patch_target(game()));
    EXPECT_EQ(record.version, "v2");
    EXPECT_EQ(record.channel, "main");
    EXPECT_EQ(record.files.size(), 2u);
    // Adoption leaves the update job idle once it returns.
    EXPECT_FALSE(update_job_.running());

    // With a record in place nothing is tried again.
    manifests_.loads.clear();
    // A second call finds the record and returns false without loading any manifest.
    EXPECT_FALSE(adopt_unrecorded_install(game(), channels, manifests_.loader(), update_job_));
    EXPECT_TRUE(manifests_.loads.empty());
}

TEST_F(InstalledVersionTest, NoAdoptionWithoutMarkerOrDuringAnUpdate) {
    put("data/a.bin", "alpha");
    manifests_.add("v1", {file_of("data/a.bin", "alpha")});
    std::vector<Channel> channels{test::channel("main", "v1", true)};
    // Without the marker, adoption stops before loading any manifest.
    EXPECT_FALSE(adopt_unrecorded_install(game(), channels, manifests_.loader(), update_job_));
    EXPECT_TRUE(manifests_.loads.empty());

    put("Tevra.module", "mod");
    // Holds the update job as if an update were running, for the rest of this test.
    test::BusyJob<UpdateProgress> updating(update_job_);
    ASSERT_TRUE(updating.held());
    EXPECT_FALSE(adopt_unrecorded_install(game(), channels, manifests_.loader(), update_job_));
    EXPECT_TRUE(manifests_.loads.empty());
    EXPECT_TRUE(update_job_.working());  // the job's run is left alone
    // No record was written while the job was held.
    EXPECT_TRUE(read_state(patch_target(game())).files.empty());

    // Costs are still worked out while the job runs.
    EXPECT_EQ(download_costs(game(), channels, manifests_.loader()),
              (std::map<std::string, std::uint64_t>{{"v1", 5}}));
}

// Expected costs: v1 is the installed version and costs 0. v2 costs 250 for a.bin's new chunk 3,
// since chunk 1 is in the installed manifest, plus 4000 for the new c.bin; d.bin is in the cache.
// v3 costs 0: a.bin is cached, and e.bin, present in the installed manifest, lists no chunks to
// fetch. The failing v404 channel is left out of the result.
TEST_F(InstalledVersionTest, CostRules) {
    // Installed v1: a.bin (chunks 1,2), b.bin; recorded with their hashes.
    ManifestFile a1 = file_of("a.bin", std::string(300, 'a'), {{1, 100}, {2, 200}});
    ManifestFile b1 = file_of("b.bin", "bee");
    manifests_.add("v1", {a1, b1});
    State record{"v1",
                 "main",
                 {{"a.bin", a1.size, 0, sha_hex(a1.sha)}, {"b.bin", b1.size, 0, sha_hex(b1.sha)}}};
    ASSERT_TRUE(write_state(patch_target(game()), record).ok());

    // v2: a.bin changed in its second chunk (new chunk 3 of 250 bytes), b.bin unchanged,
    // c.bin new (full size), d.bin new but its content is in the cache.
    ManifestFile a2 = file_of("a.bin", std::string(350, 'A'), {{1, 100}, {3, 250}});
    ManifestFile c2 = file_of("c.bin", std::string(4000, 'c'), {{7, 4000}});
    ManifestFile d2 = file_of("d.bin", std::string(9000, 'd'));
    manifests_.add("v2", {a2, b1, c2, d2});
    // Cached content is stored under the lowercase hex of its SHA-256.
    fs::create_directories(cache_dir(game()));
    test::write_file(cache_dir(game()) / sha_hex(d2.sha), std::string(9000, 'd'));
    // v3: a.bin whose new content sits in the cache although the installed file differs;
    // e.bin without chunks but present in the installed manifest under another hash.
    ManifestFile e_old = file_of("e.bin", "old e");
    // e.bin is added to the installed manifest only, not to the record.
    manifests_.known["v1"].files.push_back(e_old);
    ManifestFile a3 = file_of("a.bin", "cached", {{9, 6}});
    test::write_file(cache_dir(game()) / sha_hex(a3.sha), "cached");
    ManifestFile e3 = file_of("e.bin", "new e");
    manifests_.add("v3", {a3, e3});

    std::vector<Channel> channels{test::channel("main", "v1", true), test::channel("next", "v2"),
                                  test::channel("broken", "v404"), test::channel("later", "v3")};
    auto costs = download_costs(game(), channels, manifests_.loader());
    EXPECT_EQ(costs,
              (std::map<std::string, std::uint64_t>{{"v1", 0}, {"v2", 250 + 4000}, {"v3", 0}}));
}

// The record is looked up by path whatever its order; a path it lists twice counts with its last
// entry; a digest counts as the same only in the record's lowercase form.
TEST_F(InstalledVersionTest, CostFindsEachFilesRecordEntry) {
    const ManifestFile x = file_of("x.bin", std::string(10, 'x'));
    const ManifestFile y = file_of("y.bin", std::string(20, 'y'));
    const ManifestFile z = file_of("z.bin", std::string(40, 'z'));
    const UpdateManifest target{"v2", {x, y, z}};
    // `right` records a file's true digest, `wrong` a digest of other text, and `upper` the true
    // digest in uppercase hex.
    auto right = [](const ManifestFile& f) { return StateFile{f.path, f.size, 0, sha_hex(f.sha)}; };
    auto wrong = [](const ManifestFile& f) {
        return StateFile{f.path, f.size, 0, sha_hex(digest_of("other " + f.path))};
    };
    auto upper = [&](const ManifestFile& f) {
        StateFile e = right(f);
        for (char& c : e.sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return e;
    };
    const struct {
        const char* name;
        std::vector<StateFile> record;
        std::uint64_t cost;
    } cases[] = {
        {"manifest_order_all_held", {right(x), right(y), right(z)}, 0},
        {"other_order_all_held", {right(z), right(x), right(y)}, 0},
        {"one_changed", {right(x), wrong(y), right(z)}, 20},
        {"one_changed_other_order", {wrong(z), right(y), right(x)}, 40},
        {"twice_last_entry_changed", {right(x), right(y), right(z), wrong(y)}, 20},
        {"twice_last_entry_held", {right(x), wrong(y), right(z), right(y)}, 0},
        {"twice_in_a_row", {right(x), wrong(x), right(y), right(z)}, 10},
        {"record_shorter", {right(x)}, 60},
        {"record_longer", {right(x), right(y), right(z), right(file_of("zz.bin", "more"))}, 0},
        {"empty_record", {}, 70},
        {"uppercase_digest", {right(x), upper(y), right(z)}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const State record{"v1", "main", c.record};
        // The target files have no chunks, so each file held as changed costs its full size: x 10,
        // y 20, z 40, 70 in all.
        EXPECT_EQ(download_cost(game(), target, record, nullptr), c.cost);
    }
}

TEST_F(InstalledVersionTest, WithoutInstalledManifestChangedFilesCostFullSize) {
    ManifestFile a1 = file_of("a.bin", "one");
    // The record names a version the loader does not know, so the installed manifest cannot be
    // loaded.
    State record{"v-missing", "main", {{"a.bin", a1.size, 0, sha_hex(a1.sha)}}};
    ASSERT_TRUE(write_state(patch_target(game()), record).ok());
    ManifestFile a2 = file_of("a.bin", "two-two", {{5, 7}});
    manifests_.add("v2", {a1, a2});
    manifests_.known["v2"].files = {a2};
    // Both channels name v2, so the result has one entry for that version.
    std::vector<Channel> channels{test::channel("main", "v2", true), test::channel("same", "v2")};
    // a.bin changed and there is no installed manifest to compare chunks with, so it costs its
    // full 7 bytes.
    EXPECT_EQ(download_costs(game(), channels, manifests_.loader()),
              (std::map<std::string, std::uint64_t>{{"v2", 7}}));
}

}  // namespace
}  // namespace tevra::core
