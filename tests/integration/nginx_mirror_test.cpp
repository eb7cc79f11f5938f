// End to end against a real web server: a published tree served by nginx on loopback.
#include <gtest/gtest.h>

#include "core/signing/signature.h"
#include "core/update/update.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tools/publisher/publisher.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;
using tevra::test::pseudo_random_bytes;
using tevra::test::read_file;
using tevra::test::write_file;

// Installs version 1 into an empty game folder, then updates the same folder to version 2, both
// fetched over HTTP from a real nginx serving the published mirror tree.
TEST(NginxMirror, InstallsAndUpdatesAPublishedTree) {
    if (!tevra::test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    tevra::test::TempDir root;
    auto key = tevra::test::TestKeyPair::generate();
    auto sign = [&](std::string_view d) { return key.sign(d); };

    // Version 1 is a single executable of 3 << 20 = 3,145,728 bytes plus a small data file.
    auto v1 = pseudo_random_bytes(3 << 20, 5);
    write_file(root / "src/1/Tevra.exe", v1);
    write_file(root / "src/1/data/readme.txt", std::string("first"));
    ASSERT_TRUE(tevra::tools::publish_version(root / "src/1", "1", root / "mirror", sign).ok());
    auto v2 = v1;
    // Flipping one byte at offset 2000000 makes version 2 differ from version 1 in one place only,
    // so nearly all of the executable can be reused.
    v2[2000000] ^= 0xFF;
    // Version 2 ships no data/readme.txt, so updating to it must delete that file, which is
    // counted in `removed`.
    write_file(root / "src/2/Tevra.exe", v2);
    auto m2 = tevra::tools::publish_version(root / "src/2", "2", root / "mirror", sign);
    ASSERT_TRUE(m2.ok());

    tevra::test::NginxServer nginx(root / "mirror", root / "nginx");
    MirrorSet set = mirror_set_new({nginx.base()});
    const fs::path game = root / "game";
    for (const char* version : {"1", "2"}) {
        // Each manifest is checked against the test key's public key, the same key that signed
        // both published versions.
        auto manifest = load_manifest(game, set, version, key.public_key_text());
        ASSERT_TRUE(manifest.ok()) << manifest.error().message;
        auto done = run_update(patch_target(game), set, *manifest, UpdateOptions{"main"}, {});
        ASSERT_TRUE(done.ok()) << done.error().message;
        if (std::string(version) == "2") {
            EXPECT_EQ(done->updated, 1u);
            EXPECT_EQ(done->removed, 1u);
            // One changed byte must cost less than two full chunks of download, not the whole 3
            // MiB file.
            EXPECT_LT(done->downloaded, 2u * kMaxChunk);
            // Reused and downloaded bytes together must cover every byte of the new executable.
            EXPECT_EQ(done->reused + done->downloaded, v2.size());
        }
    }
    EXPECT_EQ(read_file(game / "Tevra.exe"), std::string(v2.begin(), v2.end()));
    EXPECT_FALSE(fs::exists(game / "data/readme.txt"));
    EXPECT_EQ(read_state(patch_target(game)).version, "2");
    // nginx answered the delta with one ranged 206.
    std::string log = read_file(nginx.access_log());
    // The access log must show a request carrying a Range header and a 206 answer, proving the
    // delta came as a partial download.
    EXPECT_NE(log.find("\"bytes="), std::string::npos);
    EXPECT_NE(log.find(" 206 "), std::string::npos);
}

}  // namespace
}  // namespace tevra::core
