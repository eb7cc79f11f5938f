#include "core/update/update.h"
#include "core/update/transfer_plan.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using Kind = TransferStep::Kind;
using tevra::test::read_file;
using tevra::test::TempDir;
using tevra::test::write_file;

TransferStep reuse(std::uint64_t start, std::uint64_t end, std::uint64_t old) {
    return {Kind::Reuse, start, end, old};
}
TransferStep fetch(std::uint64_t start, std::uint64_t end) { return {Kind::Fetch, start, end, 0}; }

TEST(TransferPlan, ReusesKnownChunksAndJoinsAdjacentFetches) {
    ManifestFile f;
    f.chunks = {{1, 100}, {2, 50}, {3, 70}, {4, 30}, {5, 10}};
    // Chunk 3 is known with another length: fetched.
    ChunkIndex old = index_chunks({{9, 5}, {1, 100}, {3, 71}, {5, 10}, {1, 100}});
    EXPECT_EQ(build_transfer_plan(f, old),
              (std::vector<TransferStep>{reuse(0, 100, 5), fetch(100, 250), reuse(250, 260, 176)}));
    EXPECT_EQ(build_transfer_plan(f, {}), std::vector<TransferStep>{fetch(0, 260)});
}

TEST(TransferPlan, MergesAcrossAtMost512KiB) {
    const std::uint64_t k = 1024;
    // 300 KiB between: one request.
    EXPECT_EQ(merge_transfer_plan(
                  {fetch(0, 10), reuse(10, 10 + 300 * k, 0), fetch(10 + 300 * k, 20 + 300 * k)}),
              std::vector<TransferStep>{fetch(0, 20 + 300 * k)});
    // 600 KiB between: two.
    std::vector<TransferStep> apart = {fetch(0, 10), reuse(10, 10 + 600 * k, 0),
                                       fetch(10 + 600 * k, 20 + 600 * k)};
    EXPECT_EQ(merge_transfer_plan(apart), apart);
    // Exactly 512 KiB merges, one byte more does not.
    EXPECT_EQ(merge_transfer_plan(
                  {fetch(0, 1), reuse(1, 1 + 512 * k, 0), fetch(1 + 512 * k, 2 + 512 * k)})
                  .size(),
              1u);
    EXPECT_EQ(merge_transfer_plan(
                  {fetch(0, 1), reuse(1, 2 + 512 * k, 0), fetch(2 + 512 * k, 3 + 512 * k)})
                  .size(),
              3u);
    // Merging goes on along the file; reuses before the first fetch and after the last stay.
    EXPECT_EQ(merge_transfer_plan({reuse(0, 5, 0), fetch(5, 10), reuse(10, 20, 0), fetch(20, 30),
                                   reuse(30, 40, 0), fetch(40, 50), reuse(50, 60, 0)}),
              (std::vector<TransferStep>{reuse(0, 5, 0), fetch(5, 50), reuse(50, 60, 0)}));
}

ManifestFile listed(const std::string& path, const std::string& content, std::uint64_t size) {
    ManifestFile f;
    f.path = path;
    f.size = size;
    f.sha = sha256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    return f;
}

TEST(Adoption, TrustsLargeFilesBySizeAndHashesSmallOnes) {
    TempDir dir;
    auto target = patch_target(dir.path());
    const std::uint64_t mib = 1 << 20;
    write_file(dir / "big.bin", std::string(10 * mib, 'g'));  // content not what the manifest says
    write_file(dir / "small.txt", "right");
    write_file(dir / "wrong.txt", std::string(mib, 'w'));
    write_file(dir / "edge8.bin", std::string(8 * mib, 'x'));
    write_file(dir / "edge8minus.bin", std::string(8 * mib - 1, 'x'));
    UpdateManifest m{"1",
                     {listed("big.bin", "other", 10 * mib), listed("small.txt", "right", 5),
                      listed("wrong.txt", "not this", mib), listed("edge8.bin", "y", 8 * mib),
                      listed("edge8minus.bin", "y", 8 * mib - 1), listed("gone.txt", "z", 1)}};
    ASSERT_TRUE(adopt_existing_files(target, m, "main"));
    State s = read_state(target);
    EXPECT_EQ(s.version, "1");
    EXPECT_EQ(s.channel, "main");
    std::vector<std::string> paths;
    for (const auto& f : s.files) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"big.bin", "small.txt", "edge8.bin"}));
    EXPECT_EQ(s.files[0].sha, sha_hex(m.files[0].sha));
    EXPECT_EQ(s.files[0].mtime, file_stamp(dir / "big.bin")->mtime);
    // A record with files is never replaced.
    EXPECT_FALSE(adopt_existing_files(target, m, "main"));

    // A missing file of 8 MiB or more stops the adoption: nothing is written.
    TempDir other;
    write_file(other / "small.txt", "right");
    UpdateManifest m2{"1", {listed("small.txt", "right", 5), listed("huge.bin", "h", 20 * mib)}};
    EXPECT_FALSE(adopt_existing_files(patch_target(other.path()), m2, "main"));
    EXPECT_FALSE(fs::exists(state_file_path(patch_target(other.path()))));
}

TEST(EventForms, KeysInFieldOrder) {
    EXPECT_EQ(
        progress_json({"downloading", "a/b", 1, 2, 3, 4, 5, 6, 7, "m:1"}).dump(),
        R"({"phase":"downloading","file":"a/b","files_done":1,"files_total":2,"bytes_done":3,)"
        R"("bytes_total":4,"downloaded":5,"reused":6,"from_cache":7,"mirror":"m:1"})");
    EXPECT_EQ(summary_json({1, 2, 3, 4, 5, 6}).dump(),
              R"({"updated":1,"removed":2,"downloaded":3,"reused":4,"from_cache":5,"from_lan":6})");
}

TEST(Failures, LocalOrNot) {
    EXPECT_TRUE(is_local_failure(Error::disk("No space left on device")));
    EXPECT_TRUE(is_local_failure(Error::cancelled()));
    EXPECT_TRUE(is_local_failure(Error::integrity("a/b.dll: checksum mismatch after download")));
    // Told apart by kind, not by the end of the text.
    EXPECT_FALSE(is_local_failure(Error::other("a/b.dll: checksum mismatch after download")));
    EXPECT_FALSE(is_local_failure(Error::network("m: HTTP 500")));
    EXPECT_FALSE(is_local_failure(Error::other("manifest 1: signature is invalid")));
}

TEST(RunUpdate, NothingChangedStillRemovesRecordsAndTrims) {
    TempDir dir;
    auto target = patch_target(dir.path());
    write_file(dir / "old.txt", "old");
    ASSERT_TRUE(
        write_state(target, State{"0", "main", {{"old.txt", 3, 0, std::string(64, '0')}}}).ok());
    write_file(cache_dir(dir.path()) / std::string(64, 'e'), "entry");
    write_file(manifest_cache_dir(dir.path()) / "0.manifest", "kept");
    MirrorSet none = mirror_set_new({});
    std::vector<UpdateProgress> reports;
    auto got = run_update(target, none, UpdateManifest{"1", {}}, UpdateOptions{"beta", 0, false},
                          [&](const UpdateProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->removed, 1u);
    EXPECT_FALSE(fs::exists(dir / "old.txt"));
    EXPECT_EQ(read_state(target), (State{"1", "beta", {}}));
    // A limit of 0 deletes every entry, the content of the removed file included; cached
    // manifests are not entries.
    EXPECT_TRUE(fs::is_empty(cache_dir(dir.path()) / "manifests") == false);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(cache_dir(dir.path())))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 0u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (UpdateProgress{"done", "", 0, 0, 0, 0, 0, 0, 0, ""}));
}

TEST(RunUpdate, CacheTrimKeepsTheNewestWithinTheLimit) {
    TempDir dir;
    auto now = fs::file_time_type::clock::now();
    const std::vector<std::pair<char, int>> entries = {{'a', 3}, {'b', 1}, {'c', 2}};
    for (auto [letter, age] : entries) {
        auto path = cache_dir(dir.path()) / std::string(64, letter);
        write_file(path, std::string(100, letter));
        fs::last_write_time(path, now - std::chrono::hours(age));
    }
    MirrorSet none = mirror_set_new({});
    ASSERT_TRUE(run_update(patch_target(dir.path()), none, UpdateManifest{"1", {}},
                           UpdateOptions{"", 150, false}, {})
                    .ok());
    EXPECT_FALSE(fs::exists(cache_dir(dir.path()) / std::string(64, 'a')));
    EXPECT_FALSE(fs::exists(cache_dir(dir.path()) / std::string(64, 'c')));
    EXPECT_TRUE(fs::exists(cache_dir(dir.path()) / std::string(64, 'b')));
}

// The run reads the record once and uses what adoption wrote as the old record: files adopted
// are then found unchanged without being read; a file whose time moved is hashed, found the same
// and recorded with its new time; a run that changes nothing leaves the record's text as it was.
// Enough files that the stamps are taken on several threads.
TEST(RunUpdate, AdoptedRecordIsTheOldRecordAndTheNewOneHoldsEveryStamp) {
    TempDir dir;
    auto target = patch_target(dir.path());
    UpdateManifest m{"1", {}};
    for (int i = 0; i < 5000; ++i) {
        const std::string path = "d" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".txt";
        const std::string content = "content " + std::to_string(i);
        write_file(dir / path, content);
        m.files.push_back(listed(path, content, content.size()));
    }
    auto expected_record = [&] {
        State want{"1", "main", {}};
        for (const auto& f : m.files) {
            auto stamp = file_stamp(dir / f.path);
            want.files.push_back({f.path, stamp->size, stamp->mtime, sha_hex(f.sha)});
        }
        return want;
    };
    MirrorSet none = mirror_set_new({});
    auto first = run_update(target, none, m, UpdateOptions{"main"}, {});
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->updated, 0u);
    EXPECT_EQ(read_state(target), expected_record());

    // One file's time moves, its content stays.
    const fs::path touched = dir / m.files[4321].path;
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
    auto second = run_update(target, none, m, UpdateOptions{"main"}, {});
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(second->updated, 0u);
    EXPECT_EQ(read_state(target), expected_record());
    EXPECT_EQ(read_file(state_file_path(target)), state_to_json(expected_record()));

    // A file missing on disk is changed; when it cannot be produced the run fails and the record
    // stays as it was.
    const std::string before = read_file(state_file_path(target));
    fs::remove(dir / m.files[17].path);
    auto third = run_update(target, none, m, UpdateOptions{"main"}, {});
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(read_file(state_file_path(target)), before);
}

}  // namespace
}  // namespace tevra::core
