// Update engine benchmarks, run by hand (see bench/README.md):
//   update_bench check   [files=20000]   check pass over unchanged recorded files
//   update_bench repair  [MiB=1024]      repair hashing against `openssl dgst -sha256`
//   update_bench install [MiB=2048]      full install from nginx against curl, peak memory
//   update_bench delta   [MiB=1024]      bytes fetched for a 1%-changed file
// Everything is made in a private folder under the temp folder and removed afterwards.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/signing/signature.h"
#include "core/update/update.h"
#include "tests/support/nginx_server.h"
#include "tools/publisher/publisher.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tevra;
using namespace bench;

// Publishes a folder as a signed version into the mirror. must aborts the benchmark if publishing
// fails.
core::UpdateManifest publish(const fs::path& src, const std::string& version,
                             const fs::path& mirror, const tools::SigningKey& key) {
    return must(tools::publish_version(src, version, mirror, key.signer()), "publish");
}

// Takes the vector by value so sorting does not reorder the caller's data. For an even count it
// returns the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int bench_check(std::size_t files) {
    Workdir w;
    const fs::path game = w.path / "game";
    core::UpdateManifest manifest{"1", {}};
    // Spreads the files over 100 folders with tiny, distinct contents. The manifest uses their
    // real sizes and SHA-256 values, so adoption finds every file matching.
    for (std::size_t i = 0; i < files; ++i) {
        std::string rel = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt";
        std::string content = "file " + std::to_string(i);
        fs::create_directories((game / rel).parent_path());
        std::ofstream(game / rel, std::ios::binary) << content;
        core::ManifestFile f;
        f.path = rel;
        f.size = content.size();
        f.sha =
            core::sha256({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
        manifest.files.push_back(std::move(f));
    }
    auto target = core::patch_target(game);
    // Adoption records the existing files as installed, so run_update starts from a record that
    // lists every file.
    if (!core::adopt_existing_files(target, manifest, "main")) die("adoption failed");
    // The mirror set is empty, so this pass has no source to download from.
    core::MirrorSet none = core::mirror_set_new({});
    // Reference: one metadata read of every listed file, one after the other, in this process.
    std::vector<std::string> places;
    // The paths are built before timing, so the reference measures only the stat calls.
    for (const auto& f : manifest.files) places.push_back((game / f.path).string());
    std::vector<double> ours, reference;
    // Each round times the reference and then the update, so both see a similar cache state; the
    // median of five is reported.
    for (int i = 0; i < 5; ++i) {
        auto t = Clock::now();
        for (const auto& p : places) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0) die("stat failed");
        }
        reference.push_back(since(t));
        t = Clock::now();
        auto s = must(core::run_update(target, none, manifest, {"main"}, {}), "run");
        ours.push_back(since(t));
        // Any updated file means an unchanged file was judged changed.
        if (s.updated != 0) die("files were found changed");
    }
    const double o = median(ours) * 1000, r = median(reference) * 1000;
    std::printf(
        "check pass, %zu unchanged files: %.1f ms (goal <= 50); one stat per file in one "
        "thread: %.1f ms; ratio %.2f (medians of 5; the record is read, and not rewritten when "
        "unchanged)\n",
        files, o, r, o / r);
    return 0;
}

int bench_repair(std::uint64_t mib) {
    Workdir w;
    const fs::path game = w.path / "game";
    // One random file of mib MiB is written. It is published only to get its manifest, and the
    // mirror is deleted right after.
    write_random(game / "big.bin", mib << 20, 3);
    auto key = tools::SigningKey::generate();
    auto manifest = publish(game, "1", w.path / "mirror", key);
    fs::remove_all(w.path / "mirror");
    auto target = core::patch_target(game);
    if (!core::adopt_existing_files(target, manifest, "main")) die("adoption failed");
    core::MirrorSet none = core::mirror_set_new({});
    // mib << 20 converts MiB to bytes, and MB uses 1e6; for example, 1024 MiB is about 1073.7 MB.
    double mb = static_cast<double>(mib << 20) / 1e6;
    // Both start at 1e9 so the first min() replaces them; the best of three rounds is kept.
    double openssl_s = 1e9, repair_s = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t = Clock::now();
        if (run_command(
                {"sh", "-c",
                 "openssl dgst -sha256 '" + (game / "big.bin").string() + "' >/dev/null"}) != 0) {
            die("openssl failed");
        }
        openssl_s = std::min(openssl_s, since(t));
        t = Clock::now();
        // Unlike the check pass, these options give the default cache limit and true. With no
        // mirrors and updated expected to stay 0, the run can only read and hash the file.
        auto s = must(
            core::run_update(target, none, manifest, {"main", core::kDefaultCacheLimit, true}, {}),
            "repair");
        repair_s = std::min(repair_s, since(t));
        if (s.updated != 0) die("repair found a change");
    }
    std::printf(
        "repair hashing of %llu MiB: %.0f MB/s, openssl dgst -sha256 %.0f MB/s, ratio %.2f (goal "
        ">= 0.90)\n",
        static_cast<unsigned long long>(mib), mb / repair_s, mb / openssl_s, openssl_s / repair_s);
    return 0;
}

// The install itself, in a child process so that its peak memory is its own.
int install_child(const std::string& base, const std::string& game, const std::string& version,
                  const std::string& public_key) {
    core::MirrorSet set = core::mirror_set_new({base});
    auto manifest = must(core::load_manifest(game, set, version, public_key), "manifest");
    auto s =
        must(core::run_update(core::patch_target(game), set, manifest, {"main"}, {}), "install");
    std::printf("%llu\n", static_cast<unsigned long long>(s.downloaded));
    return 0;
}

int bench_install(std::uint64_t mib, const char* self) {
    Workdir w;
    const std::uint64_t files = 16;
    for (std::uint64_t i = 0; i < files; ++i) {
        // Sixteen random files of mib/16 MiB each, with seeds 1 to 16; for example, 2048 MiB gives
        // 128 MiB per file.
        write_random(w.path / "src" / ("pak" + std::to_string(i) + ".sga"), (mib << 20) / files,
                     i + 1);
    }
    auto key = tools::SigningKey::generate();
    auto manifest = publish(w.path / "src", "1", w.path / "mirror", key);
    fs::remove_all(w.path / "src");
    tevra::test::NginxServer nginx(w.path / "mirror", w.path / "nginx");
    // The setup's gigabytes go to the disk first: the install's one sync (its record) would
    // otherwise wait for them too.
    ::sync();

    // A single curl process fetches every blob by its hex hash, each into its own numbered file.
    std::vector<std::string> curl = {"curl", "-s", "--fail"};
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        curl.push_back(nginx.base() + "blobs/" + core::sha_hex(manifest.files[i].sha));
        curl.push_back("-o");
        curl.push_back((w.path / "curl" / std::to_string(i)).string());
    }
    double mb = static_cast<double>(mib << 20) / 1e6;
    double curl_s = 1e9, ours_s = 1e9;
    long peak_kib = 0;
    double cpu_s = 0;
    for (int round = 0; round < 2; ++round) {
        // The curl output folder is removed after each round, so each round starts empty and the
        // two copies never sit on disk at once.
        fs::create_directories(w.path / "curl");
        auto t = Clock::now();
        if (run_command(curl) != 0) die("curl failed");
        curl_s = std::min(curl_s, since(t));
        fs::remove_all(w.path / "curl");

        const fs::path game = w.path / "game";
        rusage ru{};
        t = Clock::now();
        // Starts this same program in install-child mode. ru receives the child's resource usage.
        if (run_command(
                {self, "install-child", nginx.base(), game.string(), "1", key.public_key_text()},
                &ru) != 0) {
            die("install failed");
        }
        double took = since(t);
        // CPU time is taken from the fastest round, so it matches the time printed next to it.
        if (took < ours_s) {
            ours_s = took;
            cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        }
        // ru_maxrss is in KiB on Linux, hence the division by 1024 when printing; the larger of
        // the two rounds is kept.
        peak_kib = std::max(peak_kib, ru.ru_maxrss);
        // The game folder is removed so the next round is again a full install.
        fs::remove_all(game);
    }
    std::printf(
        "full install of %llu MiB in %llu files from nginx: %.0f MB/s, curl %.0f MB/s, ratio %.2f "
        "(goal >= 0.80)\n",
        static_cast<unsigned long long>(mib), static_cast<unsigned long long>(files), mb / ours_s,
        mb / curl_s, curl_s / ours_s);
    std::printf(
        "peak memory of the installing process: %.1f MiB (goal < 64); its CPU time %.2f s in %.2f "
        "s\n",
        peak_kib / 1024.0, cpu_s, ours_s);
    return 0;
}

int bench_delta(std::uint64_t mib) {
    Workdir w;
    write_random(w.path / "v1/big.bin", mib << 20, 9);
    auto key = tools::SigningKey::generate();
    auto m1 = publish(w.path / "v1", "1", w.path / "mirror", key);

    // Change one byte in the middle of every hundredth chunk.
    fs::create_directories(w.path / "v2");
    fs::copy_file(w.path / "v1/big.bin", w.path / "v2/big.bin");
    {
        std::fstream f(w.path / "v2/big.bin", std::ios::in | std::ios::out | std::ios::binary);
        std::uint64_t offset = 0;
        // offset adds up chunk lengths to find where each chunk starts. Chunks 50, 150, 250 and so
        // on get the byte at their midpoint flipped.
        const auto& chunks = m1.files[0].chunks;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i % 100 == 50) {
                f.seekg(static_cast<std::streamoff>(offset + chunks[i].length / 2));
                char c = 0;
                f.read(&c, 1);
                // XOR with 0xFF always changes the byte.
                c = static_cast<char>(c ^ 0xFF);
                f.seekp(static_cast<std::streamoff>(offset + chunks[i].length / 2));
                f.write(&c, 1);
            }
            offset += chunks[i].length;
        }
    }
    auto m2 = publish(w.path / "v2", "2", w.path / "mirror", key);
    // The changed bytes are the total length of version 2 chunks whose ids are not among version
    // 1's. This is the amount a delta has to fetch, and the ratio below is measured against it.
    std::set<std::uint64_t> old_ids;
    for (const auto& c : m1.files[0].chunks) old_ids.insert(c.id);
    std::uint64_t changed = 0, changed_count = 0;
    for (const auto& c : m2.files[0].chunks) {
        if (!old_ids.count(c.id)) {
            changed += c.length;
            ++changed_count;
        }
    }
    // The game holds version 1 (adopted on size, its manifest cached as its install leaves it),
    // then updates from nginx.
    const fs::path game = w.path / "game";
    fs::create_directories(game);
    fs::copy_file(w.path / "v1/big.bin", game / "big.bin");
    if (!core::adopt_existing_files(core::patch_target(game), m1, "main")) die("adoption failed");
    tevra::test::NginxServer nginx(w.path / "mirror", w.path / "nginx");
    core::MirrorSet set = core::mirror_set_new({nginx.base()});
    // Loading version 1's manifest caches it as an install would leave it. The counter is then
    // reset so manifest_bytes counts only version 2's manifest.
    must(core::load_manifest(game, set, "1", key.public_key_text()), "installed manifest");
    set.downloaded->store(0);
    auto manifest = must(core::load_manifest(game, set, "2", key.public_key_text()), "manifest");
    const std::uint64_t manifest_bytes = set.downloaded->load();
    fs::remove_all(w.path / "v1");
    fs::remove_all(w.path / "v2");
    // The setup's gigabytes go to the disk first: the update's one sync (its record) would
    // otherwise wait for them too.
    ::sync();

    // Reference, in the same run: chunking the old file, then copying it with cp.
    auto t = Clock::now();
    {
        std::error_code ec;
        // The chunk list is discarded when the inner scope ends; only the time is kept.
        auto chunks = core::chunk_file(platform::File::open_read(game / "big.bin", ec));
        if (ec || !chunks) die("chunking failed");
    }
    const double chunk_s = since(t);
    t = Clock::now();
    if (run_command({"cp", (game / "big.bin").string(), (w.path / "copy.bin").string()}) != 0)
        die("cp failed");
    const double cp_s = since(t);
    fs::remove(w.path / "copy.bin");

    // As the update job starts it: with the installed version's cached manifest at hand.
    core::UpdateOptions options{"main"};
    // The callback lets the update find version 1's chunk list in the cache.
    options.installed_manifest = [&](std::string_view version) {
        return core::load_cached_manifest(game, version, key.public_key_text());
    };
    t = Clock::now();
    auto s = must(core::run_update(core::patch_target(game), set, manifest, options, {}), "update");
    double secs = since(t);
    std::printf(
        "delta of a %llu MiB file, %llu of %zu chunks changed (%llu bytes): fetched %llu bytes "
        "= %.3f x the changed chunks (goal <= 1.2); manifest %llu bytes\n",
        static_cast<unsigned long long>(mib), static_cast<unsigned long long>(changed_count),
        m2.files[0].chunks.size(), static_cast<unsigned long long>(changed),
        static_cast<unsigned long long>(s.downloaded),
        static_cast<double>(s.downloaded) / static_cast<double>(changed),
        static_cast<unsigned long long>(manifest_bytes));
    std::printf(
        "delta update %.2f s; chunking the old file %.2f s + cp %.2f s = %.2f s; ratio %.2f "
        "(goal <= 1.50)\n",
        secs, chunk_s, cp_s, chunk_s + cp_s, secs / (chunk_s + cp_s));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // Reads the size from the second argument. strtoull yields 0 for a non-numeric value.
    auto arg = [&](std::uint64_t fallback) {
        return argc > 2 ? std::strtoull(argv[2], nullptr, 10) : fallback;
    };
    if (mode == "check") return bench_check(arg(20000));
    if (mode == "repair") return bench_repair(arg(1024));
    if (mode == "install") return bench_install(arg(2048), argv[0]);
    if (mode == "delta") return bench_delta(arg(1024));
    // install-child needs exactly four arguments after the mode, as bench_install passes them.
    if (mode == "install-child" && argc == 6)
        return install_child(argv[2], argv[3], argv[4], argv[5]);
    // An unknown or missing mode prints usage and exits with status 2.
    std::fprintf(stderr, "usage: update_bench check|repair|install|delta [size]\n");
    return 2;
}
