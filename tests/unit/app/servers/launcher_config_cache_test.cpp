/*
 * Tests the cached launcher configuration. load_cached_launcher_config reads launcher.json and
 * launcher.json.sig from a data folder and yields a configuration only when the signature verifies
 * against the given public key text and the JSON then reads. write_cached_launcher_config replaces
 * only those of the two files whose bytes differ from the new ones. The built-in configuration key
 * text is checked for its shape.
 */
#include "app/servers/launcher_config_cache.h"

#include <gtest/gtest.h>

#include "app/runtime/builtin_keys.h"
#include "app/servers/refresh.h"
#include "base/base64.h"
#include "core/signing/signature.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace tevra::app {
namespace {

using test::TempDir;
using test::TestKeyPair;
using test::write_file;

// The CRLF line ends are part of the signed bytes; the LF copy in the first test fails under the
// same signature.
const std::string kConfig =
    "{\r\n  \"schema\": 2,\r\n  \"mirrors\": [\"https://m.example/\"]\r\n}\r\n";

// A signature with a trailing CRLF loads, but one ending in a stray byte that is not valid UTF-8
// does not. A missing or empty file, another key's signature, an LF copy of the CRLF-signed file,
// or signed JSON the reader refuses (schema null) all give nothing.
TEST(CachedLauncherConfig, LoadsOnlyAVerifiedPairThatReads) {
    const TestKeyPair key = TestKeyPair::generate();
    const TestKeyPair other = TestKeyPair::generate();
    // The key text also carries a trailing CRLF, which the loader must accept.
    const std::string key_text = key.public_key_text() + "\r\n";
    const std::string refused = "{\"schema\": null}";
    const std::string lf_config =
        "{\n  \"schema\": 2,\n  \"mirrors\": [\"https://m.example/\"]\n}\n";

    const struct {
        const char* name;
        std::optional<std::string> json;
        std::optional<std::string> sig;
        bool loads;
    } cases[] = {
        {"valid_pair", kConfig, key.sign(kConfig), true},
        {"sig_with_line_break", kConfig, key.sign(kConfig) + "\r\n", true},
        {"sig_missing", kConfig, std::nullopt, false},
        {"json_missing", std::nullopt, key.sign(kConfig), false},
        {"sig_not_utf8", kConfig, key.sign(kConfig) + "\r\n\xC2", false},
        {"sig_of_another_key", kConfig, other.sign(kConfig), false},
        {"line_ends_changed_after_signing", lf_config, key.sign(kConfig), false},
        {"signed_json_that_does_not_read", refused, key.sign(refused), false},
        {"empty_sig", kConfig, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, and a nullopt file is simply not written.
        TempDir dir;
        if (c.json) write_file(dir / "launcher.json", *c.json);
        if (c.sig) write_file(dir / "launcher.json.sig", *c.sig);
        auto config = load_cached_launcher_config(dir.path(), key_text);
        // Only the fields of a loaded config are checked.
        EXPECT_EQ(config.has_value(), c.loads);
        if (config) {
            EXPECT_EQ(config->schema, 2u);
            EXPECT_EQ(config->mirrors, std::vector<std::string>{"https://m.example/"});
        }
    }
}

// A data folder that does not exist gives no configuration, the same as an empty one.
TEST(CachedLauncherConfig, MissingDataFolderGivesNoConfiguration) {
    TempDir dir;
    EXPECT_FALSE(
        load_cached_launcher_config(dir / "absent", TestKeyPair::generate().public_key_text()));
}

}  // namespace
}  // namespace tevra::app

namespace tevra::app {
namespace {

// A refresh usually fetches the pair that is cached already: a file holding exactly the new bytes
// stays the same file, any other is replaced whole.
TEST(CachedLauncherConfig, WritesOnlyTheFilesWhoseBytesChanged) {
    // The signature ends in CRLF, and the sig_changed row holds the same text without it, so there
    // only the line end differs.
    const std::string sig = "c2lnbmF0dXJl\r\n";
    const struct {
        const char* name;
        std::optional<std::string> held_json;
        std::optional<std::string> held_sig;
        bool json_rewritten;
        bool sig_rewritten;
    } cases[] = {
        {"both_absent", std::nullopt, std::nullopt, true, true},
        {"both_identical", kConfig, sig, false, false},
        {"json_same_size_other_bytes", std::string(kConfig).replace(15, 1, "3"), sig, true, false},
        {"json_longer", kConfig + " ", sig, true, false},
        {"json_shorter", kConfig.substr(0, 10), sig, true, false},
        {"sig_changed", kConfig, "c2lnbmF0dXJl", false, true},
        {"json_empty", "", sig, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.held_json) write_file(dir / "launcher.json", *c.held_json);
        if (c.held_sig) write_file(dir / "launcher.json.sig", *c.held_sig);
        // Identities are taken before writing, also for absent files, and the both_absent row
        // expects both to change.
        const auto json_before = platform::file_identity(dir / "launcher.json");
        const auto sig_before = platform::file_identity(dir / "launcher.json.sig");

        // The write must succeed, and afterwards both files hold the new bytes whatever was there
        // before.
        ASSERT_TRUE(write_cached_launcher_config(dir.path(), kConfig, sig).ok());

        EXPECT_EQ(test::read_file(dir / "launcher.json"), kConfig);
        EXPECT_EQ(test::read_file(dir / "launcher.json.sig"), sig);
        // A replaced file is a new file (written beside and renamed over), so its identity moves.
        EXPECT_EQ(platform::file_identity(dir / "launcher.json") != json_before, c.json_rewritten);
        EXPECT_EQ(platform::file_identity(dir / "launcher.json.sig") != sig_before,
                  c.sig_rewritten);
    }
}

// The built-in key text is 44 base64 characters plus CRLF, 46 in all. Trimmed of white space, it
// decodes to 32 bytes.
TEST(BuiltinKeys, ConfigKeyIsFortyFourBase64CharactersAndCrLf) {
    const std::string key = builtin_config_public_key_text();
    ASSERT_EQ(key.size(), 46u);
    EXPECT_EQ(key.substr(44), "\r\n");
    auto bytes = base::decode_base64(core::trim_unicode_white_space(key));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 32u);
}

}  // namespace
}  // namespace tevra::app
