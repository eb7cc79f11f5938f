/*
 * Tests content-defined chunking: the gear table built from `kGearSeed`, `Chunker` cut positions
 * and 64-bit chunk ids pinned for zero and pseudo-random input, and the helpers `chunk_id`,
 * `sha_hex`, `hash_file` and `chunk_file`. A `Chunker` takes bytes through any number of `feed`
 * calls and returns its chunk list from `finish`. Several tests check that the split of the input
 * across `feed` calls, and whether ids are computed, leave every cut in place.
 */
#include "core/update/cdc.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

using tevra::test::pseudo_random_bytes;

// Feeds `piece` bytes at a time, with a shorter last piece; for example, 10 bytes with piece 4 go
// in as 4, 4 and 2.
std::vector<ChunkRef> chunk_in_pieces(const std::vector<std::uint8_t>& data, std::size_t piece) {
    Chunker chunker;
    for (std::size_t i = 0; i < data.size(); i += piece) {
        chunker.feed({data.data() + i, std::min(piece, data.size() - i)});
    }
    return chunker.finish();
}

TEST(GearTable, IsTheSplitMix64SequenceFromTheSeed) {
    // The same values computed the other way round: the generator's state advancing from S - G.
    std::uint64_t state = kGearSeed - 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < 256; ++i) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        ASSERT_EQ(gear_table()[i], z) << i;
    }
    // Literal values catch a change to `kGearSeed` itself, which the loop above would simply
    // follow.
    EXPECT_EQ(gear_table()[0], 0x96f78a4be2c37ba0ull);
    EXPECT_EQ(gear_table()[1], 0xc443f1cb6d5093b6ull);
    EXPECT_EQ(gear_table()[255], 0xca1bb366810cc435ull);
}

// Chunk lists pinned from an independent per-byte implementation of the cut rules.
TEST(Chunker, ZerosCutOnlyAtTheMaximum) {
    // Zeros never produce a content cut, so cuts fall at 65536 bytes: 200000 = 3 × 65536 + 3392.
    // Identical full chunks share one id.
    std::vector<std::uint8_t> zeros(200000, 0);
    std::vector<ChunkRef> want = {{0x79afa06460252fdeull, 65536},
                                  {0x79afa06460252fdeull, 65536},
                                  {0x79afa06460252fdeull, 65536},
                                  {0x8b716dedf856bbd3ull, 3392}};
    EXPECT_EQ(chunk_bytes(zeros), want);
    // One byte per `feed` call must give the same chunks as a single call.
    EXPECT_EQ(chunk_in_pieces(zeros, 1), want);
}

TEST(Chunker, PseudoRandomBytesFromAFixedSeed) {
    auto data = pseudo_random_bytes(1 << 20, 0x1234567887654321ull);
    std::vector<std::uint32_t> want_lengths = {
        22573, 18843, 20404, 20844, 17203, 23288, 17227, 19901, 30054, 28110, 28327, 19202,
        12838, 17933, 5687,  8840,  11081, 5998,  18309, 18087, 19284, 9224,  16662, 17268,
        17504, 25509, 16452, 24740, 19795, 7393,  21652, 16894, 16890, 16761, 17895, 18247,
        23621, 23435, 28499, 20321, 8179,  20293, 19355, 16714, 18379, 18174, 17611, 17449,
        22359, 24020, 23937, 20966, 4424,  17690, 23206, 16636, 16389};
    auto chunks = chunk_bytes(data);
    std::vector<std::uint32_t> lengths;
    for (const auto& c : chunks) lengths.push_back(c.length);
    EXPECT_EQ(lengths, want_lengths);
    ASSERT_EQ(chunks.size(), want_lengths.size());
    EXPECT_EQ(chunks[0].id, 0x723d1308ff6773c9ull);
    EXPECT_EQ(chunks[1].id, 0x515e2db66e3d31bbull);
    EXPECT_EQ(chunks[2].id, 0x3e30a738c351f656ull);
    EXPECT_EQ(chunks.back().id, 0xc47fae589f53842eull);

    // The split of the input into pieces never moves a cut.
    for (std::size_t piece : {1u, 7u, 4031u, 4096u, 65537u, 1u << 22}) {
        EXPECT_EQ(chunk_in_pieces(data, piece), chunks) << piece;
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Only the last chunk may be shorter than `kMinChunk`.
        if (i + 1 < chunks.size()) {
            EXPECT_GE(chunks[i].length, kMinChunk);
        }
        EXPECT_LE(chunks[i].length, kMaxChunk);
        total += chunks[i].length;
    }
    // The lengths add up to the input, so no byte is dropped or counted twice.
    EXPECT_EQ(total, data.size());
}

TEST(Chunker, WithoutIdsCutsAtTheSamePlaces) {
    auto data = pseudo_random_bytes(3 << 20, 77);
    std::vector<ChunkRef> want = chunk_bytes(data);
    // `Chunker(false)` reports ids as 0, so the expected list is zeroed to compare only cut
    // positions.
    for (auto& c : want) c.id = 0;
    for (std::size_t piece : {1u, 4031u, 65537u, 3u << 20}) {
        Chunker cuts_only(false);
        for (std::size_t at = 0; at < data.size(); at += piece) {
            cuts_only.feed(std::span(data).subspan(at, std::min(piece, data.size() - at)));
        }
        EXPECT_EQ(cuts_only.finish(), want) << piece;
    }
}

TEST(Chunker, ShortAndEmptyInputs) {
    EXPECT_TRUE(chunk_bytes({}).empty());
    auto data = pseudo_random_bytes(4095, 0x1234567887654321ull);
    // 4095 bytes produce one chunk with no cut.
    std::vector<ChunkRef> want = {{0xae47245937b97416ull, 4095}};
    EXPECT_EQ(chunk_bytes(data), want);
    // A chunk's id is `chunk_id` of the SHA-256 of its bytes.
    EXPECT_EQ(chunk_bytes(data)[0].id, chunk_id(sha256(data)));
}

TEST(Chunker, InsertionNearTheStartKeepsLaterChunks) {
    auto data = pseudo_random_bytes(1 << 20, 42);
    auto before = chunk_bytes(data);
    // One byte is inserted at offset 100, inside the first chunk.
    data.insert(data.begin() + 100, 0x5A);
    auto after = chunk_bytes(data);
    ASSERT_GT(before.size(), 10u);
    // Only the first chunk changes (it grows by one byte); every later one is kept.
    EXPECT_NE(after[0].id, before[0].id);
    EXPECT_EQ(after[0].length, before[0].length + 1);
    EXPECT_EQ(std::vector<ChunkRef>(after.begin() + 1, after.end()),
              std::vector<ChunkRef>(before.begin() + 1, before.end()));
}

TEST(ChunkId, IsTheDigestsFirstEightBytesLittleEndian) {
    Digest d{};
    for (int i = 0; i < 8; ++i) d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    // Byte 8 is set so that reading past the first eight bytes would change the result.
    d[8] = 0xFF;
    EXPECT_EQ(chunk_id(d), 0x0807060504030201ull);
}

TEST(ShaHex, LowercaseTwoDigitsPerByte) {
    const std::uint8_t bytes[] = {0x00, 0xAB};
    EXPECT_EQ(sha_hex(bytes), "00ab");
    EXPECT_EQ(sha_hex({}), "");
}

TEST(HashFile, EmptyLargeAndUnreadable) {
    tevra::test::TempDir dir;
    std::error_code ec;

    tevra::test::write_file(dir / "empty", std::string());
    auto empty = hash_file(platform::File::open_read(dir / "empty", ec));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(sha_hex(empty->digest),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(empty->length, 0u);

    // Larger than two read blocks, not a multiple of one.
    auto data = pseudo_random_bytes(2 * kReadBlock + 12345, 7);
    tevra::test::write_file(dir / "big", data);
    auto big = hash_file(platform::File::open_read(dir / "big", ec));
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->digest, sha256(data));
    EXPECT_EQ(big->length, data.size());
    auto chunks = chunk_file(platform::File::open_read(dir / "big", ec));
    ASSERT_TRUE(chunks.ok());
    EXPECT_EQ(*chunks, chunk_bytes(data));

    // Reading a folder fails with the system's text as a disk error.
    auto folder = hash_file(platform::File::open_read(dir.path(), ec));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, ErrorKind::Disk);
    // The message is the error kind, then the system's text.
    EXPECT_EQ(folder.error().message, "Disk: Is a directory");
}

}  // namespace
}  // namespace tevra::core
