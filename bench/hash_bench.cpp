// File hashing and chunking throughput on one large file, against `openssl dgst -sha256` over
// the same file in the same run. Run by hand:
//   build/bench/hash_bench [size in MiB, default 1024] [folder for the file, default the temp
//   folder]
// The file is written once, read once to warm the page cache, then each contender runs three
// times; the best time of each is reported.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/update/cdc.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void write_pseudo_random(const std::filesystem::path& path, std::size_t mib) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block((1u << 20) / 8);
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    for (std::size_t m = 0; m < mib; ++m) {
        for (auto& w : block) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            w = s;
        }
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

tevra::platform::File open_or_die(const std::filesystem::path& path) {
    std::error_code ec;
    auto f = tevra::platform::File::open_read(path, ec);
    if (ec) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), ec.message().c_str());
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    std::filesystem::path file = folder / ("tevra-hash-bench-" + std::to_string(getpid()));
    write_pseudo_random(file, mib);
    double mb = static_cast<double>(mib) * 1048576.0 / 1e6;

    (void)tevra::core::hash_file(open_or_die(file));  // warm the page cache

    std::string command = "openssl dgst -sha256 '" + file.string() + "' >/dev/null";
    double openssl_s = seconds_of([&] {
        int rc = std::system(command.c_str());
        if (rc != 0) {
            std::fprintf(stderr, "openssl failed\n");
            std::exit(1);
        }
    });
    double hash_s = seconds_of([&] {
        if (!tevra::core::hash_file(open_or_die(file)).ok()) std::exit(1);
    });
    std::size_t chunks = 0;
    double chunk_s = seconds_of([&] {
        auto r = tevra::core::chunk_file(open_or_die(file));
        if (!r.ok()) std::exit(1);
        chunks = r->size();
    });
    std::filesystem::remove(file);

    std::printf("file: %zu MiB (pseudo-random), page cache warm, best of 3\n", mib);
    std::printf("openssl dgst -sha256  %8.0f MB/s\n", mb / openssl_s);
    std::printf("hash_file             %8.0f MB/s  ratio %.2f (goal >= 0.90)\n", mb / hash_s,
                openssl_s / hash_s);
    std::printf("chunk_file            %8.0f MB/s  ratio %.2f (goal >= 0.60), %zu chunks\n",
                mb / chunk_s, openssl_s / chunk_s, chunks);
    return 0;
}
