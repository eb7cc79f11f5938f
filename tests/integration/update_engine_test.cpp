#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "core/signing/signature.h"
#include "core/update/transfer_plan.h"
#include "core/update/update.h"
#include "platform/file.h"
#include "tests/support/fake_mirror.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tools/publisher/publisher.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using tevra::test::FakeMirror;
using tevra::test::Fault;
using tevra::test::pseudo_random_bytes;
using tevra::test::read_file;
using tevra::test::write_file;

std::string bytes_text(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// A published mirror tree, a loopback mirror serving it, and a game folder.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        mirror_ = std::make_unique<FakeMirror>(root_ / "mirror");
        fs::create_directories(game());
    }

    fs::path game() const { return root_ / "game"; }
    fs::path source(const std::string& version) const { return root_ / "src" / version; }
    void put(const std::string& version, const std::string& path, const std::string& bytes) {
        write_file(source(version) / path, bytes);
    }
    UpdateManifest publish(const std::string& version) {
        auto m =
            tevra::tools::publish_version(source(version), version, root_ / "mirror", signer());
        EXPECT_TRUE(m.ok());
        return *m;
    }
    tevra::tools::SignFunction signer() const {
        return [this](std::string_view d) { return key_.sign(d); };
    }
    // The read limit is generous by default: a loaded machine can hold a good mirror's answer
    // back for a second or more, which must not turn into a failed test. Cases about a silent
    // mirror name their own limit.
    MirrorSet mirrors(std::vector<std::string> extra_front = {},
                      std::chrono::milliseconds read_timeout = std::chrono::milliseconds(30000)) {
        extra_front.push_back(mirror_->base());
        HttpAgent agent;
        agent.read_timeout = read_timeout;
        MirrorSet set = mirror_set_new(extra_front, agent);
        set.log = [this](const std::string& line) { net_.push_back(line); };
        return set;
    }
    Result<UpdateSummary> update(const std::string& version, bool repair = false) {
        MirrorSet set = mirrors();
        return update_with(set, version, repair);
    }
    Result<UpdateSummary> update_with(MirrorSet& set, const std::string& version,
                                      bool repair = false) {
        auto manifest = load_manifest(game(), set, version, key_.public_key_text());
        if (!manifest.ok()) return manifest.error();
        reports_.clear();
        UpdateOptions options{"main", kDefaultCacheLimit, repair};
        // As the update job does: the recorded version's cached manifest, when asked for.
        if (with_old_listing_) {
            options.installed_manifest = [this](std::string_view from) {
                return load_cached_manifest(game(), from, key_.public_key_text());
            };
        }
        return run_update(patch_target(game()), set, *manifest, options,
                          [this](const UpdateProgress& p) { reports_.push_back(p); });
    }
    // Gives a file other bytes of the same length, keeping its modification time.
    void damage_keeping_stamp(const std::string& path) {
        fs::path p = game() / path;
        auto when = fs::last_write_time(p);
        std::string bytes = read_file(p);
        for (auto& c : bytes) c = static_cast<char>(c ^ 0x5A);
        write_file(p, bytes);
        fs::last_write_time(p, when);
    }
    std::vector<std::string> blob_ranges() const {
        std::vector<std::string> out;
        for (const auto& r : mirror_->requests_for("blobs/")) out.push_back(r.range);
        return out;
    }

    tevra::test::TempDir root_;
    tevra::test::TestKeyPair key_ = tevra::test::TestKeyPair::generate();
    std::unique_ptr<FakeMirror> mirror_;
    std::vector<std::string> net_;
    std::vector<UpdateProgress> reports_;
    bool with_old_listing_ = false;
};

// The delta with and without the installed version's listing of the old file: with it the plan is
// made before the old file is read, its ranges fetched first.
class Delta : public Engine, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Engine::SetUp();
        with_old_listing_ = GetParam();
    }
};
INSTANTIATE_TEST_SUITE_P(, Delta, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WithTheOldListing" : "PlannedAfterTheRead");
});

TEST_F(Engine, FreshInstallThenNothingToDo) {
    put("1.0", "Tevra.exe", bytes_text(pseudo_random_bytes(300000, 1)));
    put("1.0", "data/a.txt", "hello");
    put("1.0", "data/empty.bin", "");
    auto manifest = publish("1.0");

    auto first = update("1.0");
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->updated, 3u);
    EXPECT_EQ(first->downloaded, 300005u);
    EXPECT_EQ(read_file(game() / "Tevra.exe"), read_file(source("1.0") / "Tevra.exe"));
    EXPECT_EQ(read_file(game() / "data/a.txt"), "hello");
    EXPECT_TRUE(fs::exists(game() / "data/empty.bin"));

    State want{"1.0", "main", {}};
    for (const auto& f : manifest.files) {
        auto stamp = file_stamp(game() / f.path);
        want.files.push_back({f.path, stamp->size, stamp->mtime, sha_hex(f.sha)});
    }
    EXPECT_EQ(read_file(game() / ".tevra_launcher/state.json"), state_to_json(want));
    EXPECT_EQ(reports_.front().phase, "checking");
    EXPECT_EQ(reports_.back(), (UpdateProgress{"done", "data/empty.bin", 3, 3, 300005, 300005,
                                               300005, 0, 0, url_host(mirror_->base())}));

    // Second run: the record and the files' stamps are trusted, so even content changed behind
    // the launcher's back (same size and time) is not read, and nothing is fetched.
    damage_keeping_stamp("Tevra.exe");
    mirror_->clear_requests();
    auto second = update("1.0");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, UpdateSummary{});
    EXPECT_TRUE(mirror_->requests().empty());
    EXPECT_NE(read_file(game() / "Tevra.exe"), read_file(source("1.0") / "Tevra.exe"));
}

TEST_P(Delta, FetchesOnlyChangedChunksAndMergesNearbyRanges) {
    auto v1 = pseudo_random_bytes(4 << 20, 11);
    put("1", "big.bin", bytes_text(v1));
    put("1", "dropped.txt", "only in one");
    auto m1 = publish("1");
    ASSERT_TRUE(update("1").ok());
    const auto& chunks = m1.files[0].chunks;
    std::vector<std::uint64_t> starts;
    std::uint64_t off = 0;
    for (const auto& c : chunks) {
        starts.push_back(off);
        off += c.length;
    }
    auto flip_in_chunk = [&](std::vector<std::uint8_t>& data, std::size_t i) {
        data[starts[i] + chunks[i].length / 2] ^= 0xFF;
    };

    // One chunk changed: one range, exactly that chunk.
    auto v2 = v1;
    flip_in_chunk(v2, 5);
    put("2", "big.bin", bytes_text(v2));
    auto m2 = publish("2");
    ASSERT_EQ(m2.files[0].chunks.size(), chunks.size());
    mirror_->clear_requests();
    auto s2 = update("2");
    ASSERT_TRUE(s2.ok()) << s2.error().message;
    EXPECT_EQ(blob_ranges(),
              std::vector<std::string>{"bytes=" + std::to_string(starts[5]) + "-" +
                                       std::to_string(starts[5] + chunks[5].length - 1)});
    EXPECT_EQ(s2->downloaded, chunks[5].length);
    EXPECT_EQ(s2->reused, v1.size() - chunks[5].length);
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v2));
    // The dropped file is gone and its content kept in the cache.
    EXPECT_EQ(s2->removed, 1u);
    EXPECT_FALSE(fs::exists(game() / "dropped.txt"));
    EXPECT_EQ(read_file(cache_dir(game()) /
                        sha_hex(sha256(std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>("only in one"), 11)))),
              "only in one");

    // Two changed chunks with at most 512 KiB of unchanged ones between them come in one request,
    // farther apart in two.
    std::size_t a = 2, b = a + 1, c = 0;
    std::uint64_t gap = 0;
    while (gap + chunks[b].length <= 300000) gap += chunks[b++].length;
    gap = 0;
    c = b + 1;
    while (gap <= (600u << 10)) gap += chunks[c++].length;
    ASSERT_LT(c, chunks.size());
    auto v3 = v1;
    flip_in_chunk(v3, a);
    flip_in_chunk(v3, b);
    flip_in_chunk(v3, c);
    put("3", "big.bin", bytes_text(v3));
    auto m3 = publish("3");
    ASSERT_EQ(m3.files[0].chunks.size(), chunks.size());
    mirror_->clear_requests();
    auto s3 = update("3");
    ASSERT_TRUE(s3.ok());
    auto range = [&](std::size_t from, std::size_t to) {
        return "bytes=" + std::to_string(starts[from]) + "-" +
               std::to_string(starts[to] + chunks[to].length - 1);
    };
    // The two ranges are fetched at the same time, so they may arrive in either order.
    std::vector<std::string> got_ranges = blob_ranges();
    std::sort(got_ranges.begin(), got_ranges.end());
    std::vector<std::string> want_ranges{range(a, b), range(c, c)};
    std::sort(want_ranges.begin(), want_ranges.end());
    EXPECT_EQ(got_ranges, want_ranges);
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v3));

    // Bytes inserted near the start: only the first chunks are fetched.
    auto v4 = v3;
    v4.insert(v4.begin() + 100, 10, 0x42);
    put("4", "big.bin", bytes_text(v4));
    publish("4");
    auto s4 = update("4");
    ASSERT_TRUE(s4.ok());
    EXPECT_LE(s4->downloaded, 2u * kMaxChunk);
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v4));
}

TEST_F(Engine, RepairMissingAndTouchedFiles) {
    const std::string good = bytes_text(pseudo_random_bytes(100000, 4));
    put("1", "game.dat", good);
    put("1", "other.dat", "other");
    publish("1");
    ASSERT_TRUE(update("1").ok());

    // A damaged file of the same size and time is trusted by a normal run, fixed by repair, and
    // taken from the cache when the right content is there.
    damage_keeping_stamp("game.dat");
    auto normal = update("1");
    ASSERT_TRUE(normal.ok());
    EXPECT_EQ(normal->updated, 0u);
    write_file(root_ / "copy.dat", good);
    store_in_cache(game(), root_ / "copy.dat");
    mirror_->clear_requests();
    auto repair = update("1", true);
    ASSERT_TRUE(repair.ok());
    EXPECT_EQ(repair->updated, 1u);
    EXPECT_EQ(repair->from_cache, good.size());
    EXPECT_EQ(repair->downloaded, 0u);
    EXPECT_TRUE(mirror_->requests().empty());
    EXPECT_EQ(read_file(game() / "game.dat"), good);

    // A missing file is written again.
    fs::remove(game() / "other.dat");
    auto missing = update("1");
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->updated, 1u);
    EXPECT_EQ(read_file(game() / "other.dat"), "other");

    // A touched time makes the file hashed, found unchanged and re-recorded.
    fs::last_write_time(game() / "game.dat",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    auto touched = update("1");
    ASSERT_TRUE(touched.ok());
    EXPECT_EQ(touched->updated, 0u);
    auto stamp = file_stamp(game() / "game.dat");
    EXPECT_EQ(read_state(patch_target(game())).files[0].mtime, stamp->mtime);
}

TEST_F(Engine, ACacheCopyCountsInFromCacheOnlyOnceItsFileIsDone) {
    const std::string first = bytes_text(pseudo_random_bytes(7000, 31));
    const std::string second = bytes_text(pseudo_random_bytes(7000, 32));
    put("1", "a.dat", first);
    put("1", "b.dat", second);
    publish("1");
    write_file(root_ / "a.copy", first);
    write_file(root_ / "b.copy", second);
    store_in_cache(game(), root_ / "a.copy");
    store_in_cache(game(), root_ / "b.copy");

    auto s = update("1");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->from_cache, first.size() + second.size());
    // Within a file, from_cache holds only what the finished files brought (both are of one
    // size, so the bound does not depend on their order).
    const std::uint64_t done_bytes[] = {0, first.size(), first.size() + second.size()};
    bool saw_downloading = false;
    for (const UpdateProgress& p : reports_) {
        if (p.phase != "downloading") continue;
        saw_downloading = true;
        ASSERT_LE(p.files_done, 2u);
        EXPECT_LE(p.from_cache, done_bytes[p.files_done])
            << p.file << " with " << p.files_done << " files done";
    }
    EXPECT_TRUE(saw_downloading);
    ASSERT_FALSE(reports_.empty());
    EXPECT_EQ(reports_.back().phase, "done");
    EXPECT_EQ(reports_.back().from_cache, first.size() + second.size());
}

TEST_F(Engine, CorruptCacheEntryIsDeletedAndDownloaded) {
    put("1", "f.bin", bytes_text(pseudo_random_bytes(5000, 9)));
    auto m = publish("1");
    const fs::path entry = cache_dir(game()) / sha_hex(m.files[0].sha);
    write_file(entry, std::string(5000, 'x'));
    auto s = update("1");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->from_cache, 0u);
    EXPECT_EQ(s->downloaded, 5000u);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(read_file(game() / "f.bin"), read_file(source("1") / "f.bin"));
}

// A new version with parts moved, a part repeated and a byte changed every 700 KiB: its ranges
// come over several connections at once and its reused chunks are written from the old file as
// that is read. The result is the new version byte for byte, from exactly the ranges of the merged
// plan. When one of the ranges fails on the only mirror, the run fails, the old file and the
// record stay, no temporary file is left, and the next run completes.
TEST_F(Engine, ManyRangesAtOnceBuildTheNewVersionAndOneFailedRangeFailsTheRun) {
    auto v1 = pseudo_random_bytes(6 << 20, 41);
    put("1", "big.bin", bytes_text(v1));
    auto m1 = publish("1");
    ASSERT_TRUE(update("1").ok());
    const std::size_t mib = 1 << 20;
    std::vector<std::uint8_t> v2(v1.begin(), v1.begin() + mib);
    v2.insert(v2.end(), v1.begin(), v1.begin() + 200 * 1024);
    v2.insert(v2.end(), v1.begin() + 2 * mib, v1.end());
    v2.insert(v2.end(), v1.begin() + mib, v1.begin() + 2 * mib);
    for (std::size_t at = 300000; at < v2.size(); at += 700 * 1024) v2[at] ^= 0x77;
    put("2", "big.bin", bytes_text(v2));
    auto m2 = publish("2");

    std::vector<std::string> want_ranges;
    std::uint64_t want_downloaded = 0, want_reused = 0;
    for (const auto& step :
         merge_transfer_plan(build_transfer_plan(m2.files[0], index_chunks(m1.files[0].chunks)))) {
        if (step.kind == TransferStep::Kind::Fetch) {
            want_ranges.push_back("bytes=" + std::to_string(step.start) + "-" +
                                  std::to_string(step.end - 1));
            want_downloaded += step.end - step.start;
        } else {
            want_reused += step.end - step.start;
        }
    }
    ASSERT_GE(want_ranges.size(), 4u);
    std::sort(want_ranges.begin(), want_ranges.end());

    const fs::path record = state_file_path(patch_target(game()));
    const std::string record_before = read_file(record);
    mirror_->add_fault("blobs/", Fault::ServerError, 1, 2);
    auto failed = update("2");
    mirror_->clear_faults();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message,
              "Network: the download server answered with an error (HTTP 500)");
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v1));
    EXPECT_FALSE(fs::exists(game() / "big.bin.tevraupd"));
    EXPECT_EQ(read_file(record), record_before);

    mirror_->clear_requests();
    auto s = update("2");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v2));
    std::vector<std::string> got_ranges = blob_ranges();
    std::sort(got_ranges.begin(), got_ranges.end());
    EXPECT_EQ(got_ranges, want_ranges);
    EXPECT_EQ(s->downloaded, want_downloaded);
    EXPECT_EQ(s->reused, want_reused);
    // Progress within the file never goes back.
    std::uint64_t last = 0;
    for (const auto& r : reports_) {
        if (r.phase != "downloading") continue;
        EXPECT_GE(r.bytes_done, last);
        last = r.bytes_done;
    }
}

// A file whose record entry matches its stamp but lists other content is not read by the check
// pass: the download pass hashes it in the read that chunks it, the old content goes into the
// cache under that digest, and a file that holds the new content after all is kept as it is.
// A file whose content is not what its stamp and the old listing say: the chunks the read does
// not find are fetched after it, and the file still comes out right.
TEST_P(Delta, ChunksTheOldFileLacksAfterAllAreFetchedAfterTheRead) {
    auto v1 = pseudo_random_bytes(6 << 20, 12);
    put("1", "big.bin", bytes_text(v1));
    auto m1 = publish("1");
    ASSERT_TRUE(update("1").ok());
    const auto& chunks = m1.files[0].chunks;
    ASSERT_GT(chunks.size(), 120u);
    std::vector<std::uint64_t> starts;
    std::uint64_t off = 0;
    for (const auto& c : chunks) {
        starts.push_back(off);
        off += c.length;
    }
    auto v2 = v1;
    v2[starts[5] + chunks[5].length / 2] ^= 0xFF;
    put("2", "big.bin", bytes_text(v2));
    publish("2");
    // Chunks 100 and 101 of the installed file changed behind the record's back, too far from
    // chunk 5 for one range to take both.
    ASSERT_GT(starts[100] - starts[6], 512u << 10);
    {
        const fs::path p = game() / "big.bin";
        const auto when = fs::last_write_time(p);
        std::string bytes = read_file(p);
        bytes[starts[100] + 7] ^= 0x11;
        bytes[starts[101] + 7] ^= 0x11;
        write_file(p, bytes);
        fs::last_write_time(p, when);
    }

    mirror_->clear_requests();
    auto s = update("2");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v2));
    EXPECT_EQ(s->downloaded, chunks[5].length + chunks[100].length + chunks[101].length);
    EXPECT_EQ(s->reused, v1.size() - s->downloaded);
    std::vector<std::string> got = blob_ranges();
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {"bytes=" + std::to_string(starts[5]) + "-" +
                                         std::to_string(starts[5] + chunks[5].length - 1),
                                     "bytes=" + std::to_string(starts[100]) + "-" +
                                         std::to_string(starts[101] + chunks[101].length - 1)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// Wrong bytes for a changed range are the mirror's fault: the file is built again from the next.
TEST_P(Delta, WrongBytesForAChangedRangeComeAgainFromTheNextMirror) {
    auto v1 = pseudo_random_bytes(5 << 20, 13);
    put("1", "big.bin", bytes_text(v1));
    publish("1");
    ASSERT_TRUE(update("1").ok());
    auto v2 = v1;
    v2[3 << 20] ^= 0xFF;
    put("2", "big.bin", bytes_text(v2));
    publish("2");
    FakeMirror bad(root_ / "mirror");
    bad.add_fault("blobs/", Fault::WrongBytes);
    MirrorSet set = mirrors({bad.base()});
    auto s = update_with(set, "2");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v2));
    EXPECT_TRUE(set.dead[0]);
    EXPECT_EQ(bad.requests_for("blobs/").size(), 1u);
    EXPECT_EQ(read_file(cache_dir(game()) / sha_hex(sha256(v1))), bytes_text(v1));
}

TEST_F(Engine, FilesTheRecordVouchesForAreHashedInTheDownloadRead) {
    auto v1 = pseudo_random_bytes(1 << 20, 51);
    put("1", "a.bin", bytes_text(v1));
    put("1", "b.bin", "b one");
    publish("1");
    ASSERT_TRUE(update("1").ok());
    auto v2 = v1;
    v2[500000] ^= 1;
    put("2", "a.bin", bytes_text(v2));
    put("2", "b.bin", "b two");
    publish("2");
    // b.bin already holds version 2's content, written keeping the recorded stamp.
    const fs::path b = game() / "b.bin";
    const auto when = fs::last_write_time(b);
    write_file(b, "b two");
    fs::last_write_time(b, when);

    mirror_->clear_requests();
    auto s = update("2");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s->updated, 1u);
    EXPECT_EQ(blob_ranges().size(), 1u);
    EXPECT_EQ(read_file(game() / "a.bin"), bytes_text(v2));
    EXPECT_EQ(read_file(b), "b two");
    EXPECT_EQ(read_file(cache_dir(game()) / sha_hex(sha256(v1))), bytes_text(v1));
    EXPECT_EQ(read_state(patch_target(game())).files.size(), 2u);
}

TEST_F(Engine, FailoverContinuesAtTheSameFilePosition) {
    auto v1 = pseudo_random_bytes(2 << 20, 21);
    put("1", "big.bin", bytes_text(v1));
    auto m1 = publish("1");
    ASSERT_TRUE(update("1").ok());
    auto v2 = v1;
    v2[100000] ^= 1;
    v2[1500000] ^= 1;
    put("2", "big.bin", bytes_text(v2));
    publish("2");

    // The first mirror answers the first range, then drops the connection on the second.
    FakeMirror first(root_ / "mirror");
    first.add_fault("blobs/", Fault::Reset, -1, 1);
    MirrorSet set = mirrors({first.base()});
    net_.clear();
    mirror_->clear_requests();
    auto s = update_with(set, "2");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(read_file(game() / "big.bin"), bytes_text(v2));
    EXPECT_EQ(first.requests_for("blobs/").size(), 2u);
    ASSERT_EQ(mirror_->requests_for("blobs/").size(), 1u);
    EXPECT_EQ(mirror_->requests_for("blobs/")[0].range, first.requests_for("blobs/")[1].range);
    EXPECT_EQ(set.current, 1u);
    EXPECT_TRUE(set.dead[0]);
    const std::string host = url_host(first.base());
    EXPECT_NE(
        std::find_if(net_.begin(), net_.end(),
                     [&](const std::string& l) { return l.rfind("fail\t" + host + "\t", 0) == 0; }),
        net_.end());

    // When no mirror delivers a range, the text is the last try's failure; the host is in the log.
    fs::remove(game() / "big.bin");
    fs::remove_all(game() / ".tevra_cache");
    mirror_->add_fault("blobs/", Fault::ServerError);
    MirrorSet only = mirrors({});
    auto broken = update_with(only, "2");
    mirror_->clear_faults();
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message,
              "Network: the download server answered with an error (HTTP 500)");

    // Without mirrors a needed range cannot come from anywhere.
    fs::remove(game() / "big.bin");
    MirrorSet none = mirror_set_new({});
    auto manifest = parse_manifest(read_file(manifest_cache_dir(game()) / "2.manifest"));
    auto failed = run_update(patch_target(game()), none, *manifest, {}, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "Network: no mirrors configured");
}

TEST_F(Engine, TamperedManifestsAreRefusedAndWriteNothing) {
    put("1.0", "a.txt", "a");
    auto m = publish("1.0");
    auto nothing_written = [&] {
        EXPECT_FALSE(fs::exists(game() / "a.txt"));
        EXPECT_FALSE(fs::exists(manifest_cache_dir(game())));
    };
    // A signature over other bytes.
    write_file(root_ / "mirror/1.0.manifest.sig", key_.sign("something else"));
    auto bad_sig = update("1.0");
    ASSERT_FALSE(bad_sig.ok());
    EXPECT_EQ(bad_sig.error().message, "manifest 1.0: signature is invalid");
    nothing_written();

    // A validly signed manifest of another version under this id.
    fs::copy_file(root_ / "mirror/1.0.manifest", root_ / "mirror/1.0.0.manifest");
    write_file(root_ / "mirror/1.0.0.manifest.sig",
               key_.sign(read_file(root_ / "mirror/1.0.manifest")));
    auto mismatch = update("1.0.0");
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message, "manifest version mismatch");
    nothing_written();

    // A signed manifest with a path that leaves the folder.
    UpdateManifest evil = m;
    evil.version = "evil";
    evil.files[0].path = "../outside.txt";
    ASSERT_TRUE(tevra::tools::write_signed_manifest(evil, root_ / "mirror", signer()).ok());
    auto unsafe = update("evil");
    ASSERT_FALSE(unsafe.ok());
    EXPECT_EQ(unsafe.error().message, "unsafe path in manifest: ../outside.txt");
    nothing_written();
    EXPECT_FALSE(fs::exists(root_ / "outside.txt"));

    // A tampered cached copy is ignored and replaced from the mirror.
    ASSERT_TRUE(tevra::tools::write_signed_manifest(m, root_ / "mirror", signer()).ok());
    ASSERT_TRUE(update("1.0").ok());
    write_file(manifest_cache_dir(game()) / "1.0.manifest", serialize_manifest(evil));
    mirror_->clear_requests();
    MirrorSet set = mirrors();
    auto reloaded = load_manifest(game(), set, "1.0", key_.public_key_text());
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(*reloaded, m);
    EXPECT_EQ(mirror_->requests().size(), 2u);
    EXPECT_EQ(read_file(manifest_cache_dir(game()) / "1.0.manifest"), serialize_manifest(m));

    // A valid cached pair needs no network; without its signature both are fetched again.
    mirror_->clear_requests();
    ASSERT_TRUE(load_manifest(game(), set, "1.0", key_.public_key_text()).ok());
    EXPECT_TRUE(mirror_->requests().empty());
    fs::remove(manifest_cache_dir(game()) / "1.0.manifest.sig");
    ASSERT_TRUE(load_manifest(game(), set, "1.0", key_.public_key_text()).ok());
    EXPECT_EQ(mirror_->requests().size(), 2u);
    EXPECT_TRUE(fs::exists(manifest_cache_dir(game()) / "1.0.manifest.sig"));
}

TEST_F(Engine, CancelDuringADownloadLeavesTheTargetUntouched) {
    put("1", "f.bin", bytes_text(pseudo_random_bytes(200000, 1)));
    publish("1");
    ASSERT_TRUE(update("1").ok());
    put("2", "f.bin", bytes_text(pseudo_random_bytes(200000, 2)));
    publish("2");
    // A long read time limit: only the cancel flag can end the stalled transfer.
    MirrorSet set = mirrors({}, std::chrono::milliseconds(30000));
    auto manifest = load_manifest(game(), set, "2", key_.public_key_text());
    ASSERT_TRUE(manifest.ok());
    mirror_->add_fault("blobs/", Fault::Stall);
    std::thread canceller([&] {
        while (mirror_->requests_for("blobs/").empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        set.cancel->store(true);
    });
    auto got = run_update(patch_target(game()), set, *manifest, {}, {});
    canceller.join();
    mirror_->release_stalls();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), Error::cancelled());
    EXPECT_TRUE(is_local_failure(got.error()));
    EXPECT_FALSE(set.dead[0]);
    EXPECT_EQ(read_file(game() / "f.bin"), read_file(source("1") / "f.bin"));
    EXPECT_FALSE(fs::exists(game() / "f.bin.tevraupd"));
    EXPECT_EQ(read_state(patch_target(game())).version, "1");
}

TEST_F(Engine, DiskFailureMidwayKeepsTheOldRecordAndTheNextRunCompletes) {
    put("1", "a.txt", "a1");
    put("1", "c.txt", "c1");
    publish("1");
    ASSERT_TRUE(update("1").ok());
    put("2", "a.txt", "a2");
    put("2", "b/new.txt", "new");
    put("2", "c.txt", "c2");
    publish("2");
    write_file(game() / "b", std::string("a file where a folder must go"));
    auto failed = update("2");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Disk);
    EXPECT_TRUE(is_local_failure(failed.error()));
    EXPECT_EQ(read_file(game() / "a.txt"), "a2");  // replaced before the failure
    EXPECT_EQ(read_file(game() / "c.txt"), "c1");
    EXPECT_EQ(read_state(patch_target(game())).version, "1");

    fs::remove(game() / "b");
    auto next = update("2");
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_EQ(next->updated, 2u);
    EXPECT_EQ(read_file(game() / "b/new.txt"), "new");
    EXPECT_EQ(read_file(game() / "c.txt"), "c2");
    EXPECT_EQ(read_state(patch_target(game())).version, "2");
}

TEST_F(Engine, CaseOnlyRenameKeepsTheFreshFile) {
    put("1", "Dir/a.txt", "one");
    publish("1");
    ASSERT_TRUE(update("1").ok());
    // The folder reached under both spellings stands in for a file system that ignores case.
    fs::create_directory_symlink("Dir", game() / "dir");
    put("2", "dir/a.txt", "two");
    publish("2");
    auto s = update("2");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s->removed, 0u);
    EXPECT_EQ(read_file(game() / "dir/a.txt"), "two");
}

TEST_F(Engine, LanPeersAreAskedForLargeFilesAndChecked) {
    const std::string big = bytes_text(pseudo_random_bytes(300000, 8));
    put("1", "big.bin", big);
    put("1", "small.txt", "small");
    publish("1");
    MirrorSet set = mirrors();
    auto manifest = load_manifest(game(), set, "1", key_.public_key_text());
    ASSERT_TRUE(manifest.ok());
    std::vector<std::uint64_t> asked;
    bool honest = true;
    LanFetch lan = [&](const Digest&, std::uint64_t size, platform::File& out,
                       const std::atomic<bool>&) {
        asked.push_back(size);
        std::string bytes = honest ? big : std::string(big.size(), 'x');
        std::error_code ec;
        out.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, ec);
        return !ec;
    };
    mirror_->clear_requests();
    auto got = run_update(patch_target(game()), set, *manifest, {"main"}, {}, lan);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(asked, std::vector<std::uint64_t>{300000});  // not for the small file
    EXPECT_EQ(got->from_lan, 300000u);
    EXPECT_EQ(got->downloaded, 5u);
    EXPECT_EQ(read_file(game() / "big.bin"), big);

    // What a peer sends is checked: wrong content is thrown away and the mirrors asked.
    fs::remove(game() / "big.bin");
    honest = false;
    auto again = run_update(patch_target(game()), set, *manifest, {"main"}, {}, lan);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->from_lan, 0u);
    EXPECT_EQ(again->downloaded, 300000u);
    EXPECT_EQ(read_file(game() / "big.bin"), big);
}

TEST_F(Engine, ChunksThatDoNotDescribeTheFileEndInAChecksumMismatch) {
    put("1", "f.bin", bytes_text(pseudo_random_bytes(5000, 6)));
    auto m = publish("1");
    write_file(game() / "f.bin", std::string("old"));
    m.files[0].chunks = {{m.files[0].chunks[0].id, 4000}};  // 1000 bytes short of the size
    MirrorSet set = mirrors();
    auto got = run_update(patch_target(game()), set, m, {"main"}, {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "f.bin: checksum mismatch after download");
    EXPECT_EQ(read_file(game() / "f.bin"), "old");
    EXPECT_FALSE(fs::exists(game() / "f.bin.tevraupd"));
    // The bytes came from the mirror, so the mirror answers for them.
    EXPECT_TRUE(set.dead[0]);
    EXPECT_FALSE(is_local_failure(got.error()));
}

TEST_F(Engine, WrongBytesFromAMirrorAreFetchedAgainFromTheNextOne) {
    put("1", "a.bin", bytes_text(pseudo_random_bytes(300000, 31)));
    put("1", "b.bin", bytes_text(pseudo_random_bytes(1000, 32)));
    publish("1");
    FakeMirror bad(root_ / "mirror");
    bad.add_fault("blobs/", Fault::WrongBytes);
    MirrorSet set = mirrors({bad.base()});
    net_.clear();
    auto s = update_with(set, "1");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(read_file(game() / "a.bin"), read_file(source("1") / "a.bin"));
    EXPECT_EQ(read_file(game() / "b.bin"), read_file(source("1") / "b.bin"));
    EXPECT_TRUE(set.dead[0]);
    EXPECT_EQ(set.current, 1u);
    // The bad mirror is asked once; the second file goes straight to the good one.
    EXPECT_EQ(bad.requests_for("blobs/").size(), 1u);
    const std::string host = url_host(bad.base());
    EXPECT_NE(std::find(net_.begin(), net_.end(),
                        "fail\t" + host + "\ta.bin: checksum mismatch after download"),
              net_.end());

    // With no good mirror left the run fails, and not for a local reason.
    fs::remove(game() / "a.bin");
    fs::remove(game() / "b.bin");
    fs::remove_all(game() / ".tevra_cache");
    MirrorSet only_bad = mirrors({});
    mirror_->add_fault("blobs/", Fault::WrongBytes);
    auto failed = update_with(only_bad, "1");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "a.bin: checksum mismatch after download");
    EXPECT_FALSE(is_local_failure(failed.error()));
    EXPECT_TRUE(only_bad.dead[0]);
    EXPECT_FALSE(fs::exists(game() / "a.bin"));
}

// A mirror that trickles (a byte every 20 ms) in front of a good one is cut soon after the grace,
// whatever the file's length, and the good one serves: for a big file at a low minimum rate too,
// where a limit that grows with the length would wait for many minutes first.
TEST_F(Engine, ATricklingMirrorIsCutAndTheNextOneAsked) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uint64_t minimum_rate;
    } cases[] = {
        {"small file, high minimum rate", 500, 1u << 20},
        {"2 MiB file, low minimum rate", 2u << 20, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game());
        fs::create_directories(game());
        put("1", "f.bin", bytes_text(pseudo_random_bytes(c.size, 33)));
        publish("1");
        mirror_->clear_requests();
        FakeMirror slow(root_ / "mirror");
        slow.add_fault("blobs/", Fault::Trickle);
        MirrorSet set = mirrors({slow.base()});
        set.progress_grace = std::chrono::milliseconds(300);
        set.minimum_bytes_per_second = c.minimum_rate;
        auto s = update_with(set, "1");
        slow.release_stalls();
        ASSERT_TRUE(s.ok()) << s.error().message;
        EXPECT_EQ(read_file(game() / "f.bin"), read_file(source("1") / "f.bin"));
        EXPECT_TRUE(set.dead[0]);
        EXPECT_EQ(set.current, 1u);
        EXPECT_EQ(mirror_->requests_for("blobs/").size(), 1u);
        const std::string cut = "fail\t" + url_host(slow.base()) + "\ttoo slow: ";
        EXPECT_NE(std::find_if(net_.begin(), net_.end(),
                               [&](const std::string& l) { return l.rfind(cut, 0) == 0; }),
                  net_.end())
            << ::testing::PrintToString(net_);
    }
}

// Once the grace is over, what arrived must keep up with the minimum rate over the time since:
// the length of the transfer plays no part.
TEST(MirrorProgress, WhatArrivedMustKeepUpWithTheMinimumRateAfterTheGrace) {
    MirrorSet set = mirror_set_new({});
    set.progress_grace = std::chrono::milliseconds(10000);
    set.minimum_bytes_per_second = 1000;
    struct Case {
        std::uint64_t received;
        std::int64_t elapsed_ms;
        bool too_slow;
    } cases[] = {
        {0, 0, false},        {0, 10000, false},     {0, 10001, true},    {1, 10001, false},
        {2, 12500, true},     {2500, 12500, false},  {2499, 12500, true}, {1000000, 60000, false},
        {49999, 60000, true}, {50000, 60000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transfer_too_slow(set, c.received, std::chrono::milliseconds(c.elapsed_ms)),
                  c.too_slow)
            << c.received << " bytes in " << c.elapsed_ms << " ms";
    }
}

TEST_F(Engine, MappedTargetPlacesFilesUnderTheirMappedFolder) {
    put("1", "Tevra_DLLs/addon.dll", "dll");
    auto m = publish("1");
    MirrorSet set = mirrors();
    auto target = vanilla_component_target(game(), "addon");
    auto got = run_update(target, set, m, {"addon"}, {});
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(read_file(game() / "halden/addon.dll"), "dll");
    EXPECT_FALSE(fs::exists(game() / "Tevra_DLLs"));
    State record = read_state(target);
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files[0].path, "Tevra_DLLs/addon.dll");
    EXPECT_TRUE(state_entry_unchanged(target, record.files[0]));
}

TEST_F(Engine, PublisherSignsLauncherJson) {
    const std::string json = R"({"channels":[]})";
    ASSERT_TRUE(tevra::tools::publish_launcher_json(json, root_ / "mirror", signer()).ok());
    EXPECT_EQ(read_file(root_ / "mirror/launcher.json"), json);
    EXPECT_TRUE(verify_signature(key_.public_key_text(), json,
                                 read_file(root_ / "mirror/launcher.json.sig")));
}

// A mirror that misbehaves in one of the ways a hostile or broken server can, in front of a good
// one. `failure` is how the hostile mirror's fail line begins; `alone` is how the error of a run
// with no other mirror begins ("{host}" stands for the hostile mirror's host).
struct HostileCase {
    const char* name;
    const char* path_part;  // "blobs/": ranges of file contents; ".manifest": whole files
    Fault fault;
    std::string failure;
    std::string alone;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const char* const kHeadersTooLarge = "the answer's headers are too large (or memory ran out)";

class HostileMirror : public Engine, public ::testing::WithParamInterface<HostileCase> {
protected:
    // The record vouches for no bytes a file does not hold, and no temporary file is left.
    void expect_truthful_record() {
        const State state = read_state(patch_target(game()));
        for (const auto& f : state.files) {
            auto stamp = file_stamp(game() / f.path);
            if (!stamp || stamp->size != f.size || stamp->mtime != f.mtime) continue;
            std::error_code ec;
            auto hash = hash_file(platform::File::open_read(game() / f.path, ec));
            ASSERT_TRUE(hash.ok()) << f.path;
            EXPECT_EQ(sha_hex(hash->digest), f.sha) << f.path;
        }
        for (const auto& entry : fs::recursive_directory_iterator(game())) {
            EXPECT_NE(entry.path().extension(), ".tevraupd") << entry.path();
        }
    }
};

TEST_P(HostileMirror, IsRefusedWritesNothingCorruptAndTheNextMirrorServes) {
    const HostileCase& c = GetParam();
    const std::string v1 = bytes_text(pseudo_random_bytes(200000, 41));
    put("1", "big.bin", v1);
    put("1", "small.txt", "same in both");
    publish("1");
    ASSERT_TRUE(update("1").ok());
    std::string v2 = v1;
    v2[150000] = static_cast<char>(v2[150000] ^ 1);
    put("2", "big.bin", v2);
    put("2", "small.txt", "same in both");
    publish("2");

    FakeMirror hostile(root_ / "mirror");
    hostile.add_fault(c.path_part, c.fault);
    const std::string host = url_host(hostile.base());
    std::string alone_error = c.alone;
    if (auto at = alone_error.find("{host}"); at != std::string::npos)
        alone_error.replace(at, 6, host);

    // Alone, it ends the run with a clear error, the old version in place and on record.
    HttpAgent agent;
    agent.read_timeout = std::chrono::milliseconds(1000);
    MirrorSet alone = mirror_set_new({hostile.base()}, agent);
    auto failed = update_with(alone, "2");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message.rfind(alone_error, 0), 0u) << failed.error().message;
    // The player's text is chosen from the failure's kind; the library's words stay in the log.
    for (const char* words : {"curl", "Operation", "transfer closed", "Maximum (", "memory"}) {
        EXPECT_EQ(failed.error().message.find(words), std::string::npos) << failed.error().message;
    }
    EXPECT_FALSE(is_local_failure(failed.error()));
    EXPECT_EQ(read_file(game() / "big.bin"), v1);
    EXPECT_EQ(read_state(patch_target(game())).version, "1");
    expect_truthful_record();

    // In front of a good mirror, it is marked and the good one delivers. The stalled cases wait
    // this long for the hostile one; the good one must not come near it.
    MirrorSet set = mirrors({hostile.base()}, std::chrono::milliseconds(5000));
    net_.clear();
    auto s = update_with(set, "2");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(read_file(game() / "big.bin"), v2);
    EXPECT_EQ(read_state(patch_target(game())).version, "2");
    expect_truthful_record();
    EXPECT_TRUE(set.dead[0]);
    EXPECT_EQ(set.current, 1u);
    const std::string fail_line = "fail\t" + host + "\t" + c.failure;
    EXPECT_NE(std::find_if(net_.begin(), net_.end(),
                           [&](const std::string& l) { return l.rfind(fail_line, 0) == 0; }),
              net_.end())
        << ::testing::PrintToString(net_);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileMirror,
    ::testing::Values(
        HostileCase{"range_answered_with_200", "blobs/", Fault::IgnoreRange,
                    "no range support (HTTP 200)", "Network: no range support (HTTP 200)"},
        HostileCase{"range_answer_too_long", "blobs/", Fault::LongBody, "answer is longer than the",
                    "Network: answer is longer than the"},
        HostileCase{"range_answered_with_another_range", "blobs/", Fault::WrongRange,
                    "big.bin: checksum mismatch after download",
                    "big.bin: checksum mismatch after download"},
        HostileCase{"range_swapped_bytes", "blobs/", Fault::WrongBytes,
                    "big.bin: checksum mismatch after download",
                    "big.bin: checksum mismatch after download"},
        HostileCase{"range_endless", "blobs/", Fault::Endless, "answer is longer than the",
                    "Network: answer is longer than the"},
        HostileCase{"range_stalled", "blobs/", Fault::Stall, "Operation too slow",
                    "Network: the download server did not answer in time"},
        HostileCase{"range_closed_mid_body", "blobs/", Fault::Reset, "transfer closed with",
                    "Network: the download server's answer could not be read"},
        HostileCase{"range_redirect_loop", "blobs/", Fault::RedirectLoop,
                    "Maximum (5) redirects followed",
                    "Network: the download server's answer could not be read"},
        HostileCase{"range_huge_headers", "blobs/", Fault::HugeHeaders, kHeadersTooLarge,
                    "Network: the download server's answer could not be read"},
        HostileCase{"manifest_endless", ".manifest", Fault::Endless,
                    "answer is larger than 67108864 bytes",
                    "Network: {host}: answer is larger than 67108864 bytes"},
        HostileCase{"manifest_stalled", ".manifest", Fault::Stall, "Operation too slow",
                    "Network: {host}: the download server did not answer in time"},
        HostileCase{"manifest_closed_mid_body", ".manifest", Fault::Reset, "transfer closed with",
                    "Network: {host}: the download server's answer could not be read"},
        HostileCase{"manifest_redirect_loop", ".manifest", Fault::RedirectLoop,
                    "Maximum (5) redirects followed",
                    "Network: {host}: the download server's answer could not be read"},
        HostileCase{"manifest_huge_headers", ".manifest", Fault::HugeHeaders, kHeadersTooLarge,
                    "Network: {host}: the download server's answer could not be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, CancelledBeforeTheRunReportsNothing) {
    put("1", "a.txt", "a");
    publish("1");
    MirrorSet set = mirrors();
    auto manifest = load_manifest(game(), set, "1", key_.public_key_text());
    ASSERT_TRUE(manifest.ok());
    set.cancel->store(true);
    int reports = 0;
    auto got = run_update(patch_target(game()), set, *manifest, {},
                          [&](const UpdateProgress&) { ++reports; });
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), Error::cancelled());
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace tevra::core
