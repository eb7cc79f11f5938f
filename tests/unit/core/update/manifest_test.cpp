/*
 * Checks that parse_manifest accepts exactly the well-formed update manifests and refuses the rest
 * with a fixed message and ErrorKind::Other. Most inputs are made by serialize_manifest from small
 * UpdateManifest values; hand-built bytes come from header(), which writes the magic and a
 * version. The table of byte cases covers truncation, the version length limit, UTF-8 checks and
 * path safety. A round trip then confirms that every field survives, and the version-id rule is
 * checked on its own.
 */
#include "core/update/manifest.h"

#include <gtest/gtest.h>

namespace tevra::core {
namespace {

// Every digest byte is 0xAB, so cases built from this differ only in path, size and chunks; chunks
// default to none.
ManifestFile file_entry(std::string path, std::uint64_t size, std::vector<ChunkRef> chunks = {}) {
    ManifestFile f;
    f.path = std::move(path);
    f.size = size;
    f.sha.fill(0xAB);
    f.chunks = std::move(chunks);
    return f;
}

// One file of size 1 at the given path, so the path check decides the verdict.
std::string with_path(const std::string& path) {
    return serialize_manifest(UpdateManifest{"1", {file_entry(path, 1)}});
}

struct ParseCase {
    const char* name;
    std::string bytes;
    std::string error;  // "" when it parses
};

class ParseManifestTest : public ::testing::TestWithParam<ParseCase> {};

// An empty expected error means the bytes must parse; otherwise both the exact message and the
// kind are compared.
TEST_P(ParseManifestTest, AcceptsOrRefuses) {
    auto got = parse_manifest(GetParam().bytes);
    if (GetParam().error.empty()) {
        // gtest evaluates the streamed message only when the check fails, so error() is read only
        // on a failed parse.
        EXPECT_TRUE(got.ok()) << got.error().message;
    } else {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, GetParam().error);
        EXPECT_EQ(got.error().kind, ErrorKind::Other);
    }
}

// Magic, then the 4-byte little-endian length, then the version text; header(64, v) gives
// "TEUPD001", 0x40 0 0 0, then v. The length may differ from the text, as in version_cut.
std::string header(std::uint32_t version_length, const std::string& version) {
    std::string out = "TEUPD001";
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((version_length >> (8 * i)) & 0xFF));
    return out + version;
}

// Chunk lengths 4 + 6 add up to the file size 10, so only the cut or extra bytes decide the cases
// that use this.
const std::string kTwoChunks =
    serialize_manifest(UpdateManifest{"1", {file_entry("a", 10, {{1, 4}, {2, 6}})}});

// The four zero bytes after a header are a file count of zero. Versions of 64 bytes pass and 65
// fail. "a..b" is refused even though ".." is not a whole part. The bad UTF-8 literal is split so
// that \xFF does not absorb the 'b'. The NUL path uses an explicit length so the byte stays in the
// string. Trailing junk after a complete manifest is accepted, and a count of 0xFFFFFFFF with no
// data behind it is reported as truncated.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ParseManifestTest,
    ::testing::Values(
        ParseCase{"seven_bytes", "TEUPD00", "manifest truncated"},
        ParseCase{"magic_only", "TEUPD001", "manifest truncated"},
        ParseCase{"other_magic", "TEUPD002xxxxxxxx", "not an Tevra manifest"},
        ParseCase{"version_64", header(64, std::string(64, 'v')) + std::string(4, '\0'), ""},
        ParseCase{"version_65", header(65, std::string(65, 'v')) + std::string(4, '\0'),
                  "bad version"},
        ParseCase{"version_cut", header(5, "1.0"), "manifest truncated"},
        ParseCase{"version_bad_utf8",
                  header(3,
                         "a\xFF"
                         "b") +
                      std::string(4, '\0'),
                  "invalid utf-8 sequence of 1 bytes from index 1"},
        ParseCase{"version_cut_utf8", header(2, "a\xC3") + std::string(4, '\0'),
                  "incomplete utf-8 byte sequence from index 1"},
        ParseCase{"no_files", header(1, "1") + std::string(4, '\0'), ""},
        ParseCase{"dotdot", with_path("a/../b"), "unsafe path in manifest: a/../b"},
        ParseCase{"dotdot_in_name", with_path("a..b"), "unsafe path in manifest: a..b"},
        ParseCase{"absolute", with_path("/a"), "unsafe path in manifest: /a"},
        ParseCase{"backslash", with_path("a\\b"), "unsafe path in manifest: a\\b"},
        ParseCase{"drive", with_path("c:a"), "unsafe path in manifest: c:a"},
        ParseCase{"dot_part", with_path("a/./b"), "unsafe path in manifest: a/./b"},
        ParseCase{"empty_part", with_path("a//b"), "unsafe path in manifest: a//b"},
        ParseCase{"nul", with_path(std::string("a\0b", 3)),
                  "unsafe path in manifest: " + std::string("a\0b", 3)},
        ParseCase{"dll_path", with_path("Tevra_DLLs/x.dll"), ""},
        ParseCase{"extra_bytes", kTwoChunks + "junk", ""},
        ParseCase{"last_chunk_short", kTwoChunks.substr(0, kTwoChunks.size() - 1),
                  "manifest truncated"},
        ParseCase{"huge_count_short_input", header(1, "1") + "\xFF\xFF\xFF\xFF",
                  "manifest truncated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseManifest, ReadsEveryField) {
    UpdateManifest m{
        "1.4.26",
        {file_entry("a/b.bin", 10, {{0x0102030405060708ull, 4}, {9, 6}}), file_entry("c", 0)}};
    auto got = parse_manifest(serialize_manifest(m));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, m);
    // Chunk references are the length, then the id, both little-endian.
    std::string bytes =
        serialize_manifest(UpdateManifest{"1", {file_entry("a", 4, {{0x0102030405060708ull, 4}})}});
    // The single chunk is the last thing written, so its 4-byte length and 8-byte id are the final
    // 12 bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 12),
              std::string("\x04\x00\x00\x00\x08\x07\x06\x05\x04\x03\x02\x01", 12));
}

// Empty ids, ids holding "..", and either slash are refused; dotted numbers pass.
TEST(VersionId, Rule) {
    EXPECT_FALSE(is_valid_version_id(""));
    EXPECT_FALSE(is_valid_version_id("1..2"));
    EXPECT_FALSE(is_valid_version_id("a/b"));
    EXPECT_FALSE(is_valid_version_id("a\\b"));
    EXPECT_TRUE(is_valid_version_id("1.4.26"));
}

}  // namespace
}  // namespace tevra::core
