// LAN transfer benchmark, run by hand (see bench/README.md):
//   lan_bench [MiB=1024]
// One launcher's blob server sends a file to another launcher's client over loopback; curl
// fetches the same file from nginx in the same run for comparison.
#include <atomic>

#include "bench/bench_support.h"
#include "core/lan/lan.h"
#include "tests/support/nginx_server.h"

using namespace bench;
using namespace tevra;

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // The size in bytes; 1024 MiB gives 1073741824.
    const std::uint64_t size = mib << 20;
    Workdir w;
    const fs::path blob_dir = w.path / "mirror/blobs";
    write_random(blob_dir / "content", size, 42);
    platform::File in = [&] {
        std::error_code ec;
        return platform::File::open_read(blob_dir / "content", ec);
    }();
    // The blob is renamed to the hex form of its digest, the name under which both the LAN server
    // and nginx serve it.
    auto hashed = core::hash_file(std::move(in));
    if (!hashed) die("hash failed");
    const core::Digest sha = hashed->digest;
    const std::string name = core::sha_hex(sha);
    fs::rename(blob_dir / "content", blob_dir / name);

    std::error_code ec;
    // Port 0 lets the system pick a free port, which local_port then reads back.
    auto listener = platform::Ipv4Socket::tcp_listening(0, 128, ec);
    if (ec) die("listen failed: " + ec.message());
    const std::uint16_t port = listener.local_port(ec);
    // The same switch is given to both server and client; it is on, so they share.
    core::LanSwitch sharing{true};
    core::LanBlobServer server(
        std::move(listener),
        [&](const std::string&) {
            // Answers the one blob whatever name is asked for.
            return std::optional<core::BlobLocation>(core::BlobLocation{blob_dir / name, size});
        },
        sharing);

    const fs::path lan_out = w.path / "lan.out";
    auto t0 = Clock::now();
    {
        platform::File out = platform::File::create(lan_out, ec);
        std::atomic<bool> cancel{false};
        core::LanClientOptions o;
        if (!core::fetch_from_peers({*platform::Ipv4Endpoint::parse("127.0.0.1", port)}, o, sha,
                                    size, out, cancel, sharing)) {
            die("LAN fetch failed");
        }
    }
    const double lan_s = since(t0);

    // nginx serves the mirror folder, so blobs/<name> is the same file the LAN server sends.
    test::NginxServer nginx(w.path / "mirror", w.path / "nginx");
    t0 = Clock::now();
    if (run_command({"curl", "-s", "-o", (w.path / "curl.out").string(),
                     nginx.base() + "blobs/" + name}) != 0) {
        die("curl failed");
    }
    const double curl_s = since(t0);
    // Only the sizes of both outputs are checked; their contents are not compared.
    if (fs::file_size(lan_out) != size || fs::file_size(w.path / "curl.out") != size)
        die("short transfer");

    const double mb = static_cast<double>(size) / 1e6;
    std::printf(
        "LAN transfer of %llu MiB over loopback: %.0f MB/s; curl from nginx: %.0f MB/s; ratio "
        "%.2f\n",
        static_cast<unsigned long long>(mib), mb / lan_s, mb / curl_s, curl_s / lan_s);
    return 0;
}
