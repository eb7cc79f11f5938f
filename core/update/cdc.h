// Content-defined chunking and whole-file hashing. A file is cut into chunks at positions chosen
// by a rolling hash of its content, so an insertion early in a file moves only the nearby cuts and
// most chunks of two versions stay identical; manifests list chunks cut by exactly these rules, so
// every constant here is part of the shared format. Also the whole-file SHA-256 used for
// verification and the lowercase hexadecimal form of digests.
//
// The gear table is built once and is read-only afterwards; a `Chunker` or `Sha256` is used by one
// thread at a time; the free functions may be called from any thread.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file.h"

namespace tevra::core {

inline constexpr std::uint32_t kMinChunk = 4096;
inline constexpr std::uint32_t kMaskSwitch = 16384;
inline constexpr std::uint32_t kMaxChunk = 65536;
inline constexpr std::uint64_t kSmallMask = (std::uint64_t{1} << 48) - 1;
inline constexpr std::uint64_t kLargeMask = (std::uint64_t{1} << 52) - 1;
inline constexpr std::uint64_t kGearSeed = 0xE3A3E32DE49FCC59ull;
// Files are read in blocks of this size for hashing and chunking.
inline constexpr std::size_t kReadBlock = 4u << 20;

using Digest = std::array<std::uint8_t, 32>;

// One chunk of a file: the first 8 bytes of the SHA-256 of its bytes read little-endian, and its
// length in bytes.
struct ChunkRef {
    std::uint64_t id = 0;
    std::uint32_t length = 0;
    bool operator==(const ChunkRef&) const = default;
};

// The 256 gear values: SplitMix64 outputs from the state kGearSeed - golden ratio.
const std::array<std::uint64_t, 256>& gear_table();

// An incremental SHA-256 over OpenSSL's EVP interface.
class Sha256 {
public:
    Sha256();
    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given since construction or the last `finish`; starts anew.
    Digest finish();

private:
    struct CtxFree {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx_;
};

Digest sha256(std::span<const std::uint8_t> bytes);

// The chunk id of a SHA-256 digest: its first 8 bytes as a little-endian number.
std::uint64_t chunk_id(const Digest& digest);

// Cuts a byte stream into chunks. Feed the bytes in order, in pieces of any size; the cuts do not
// depend on how the input is split. `finish` closes the last chunk and answers the list. A
// chunker made `Chunker(false)` finds the cuts only and leaves every id 0, for a caller that
// hashes the chunks' bytes itself (on other threads).
class Chunker {
public:
    explicit Chunker(bool with_ids = true);
    void feed(std::span<const std::uint8_t> bytes);
    std::vector<ChunkRef> finish();
    // The chunks closed so far.
    const std::vector<ChunkRef>& chunks() const { return chunks_; }

private:
    void finish_chunk();

    const std::uint64_t* gear_;
    const bool with_ids_;
    std::uint64_t h_ = 0;
    std::uint32_t length_ = 0;
    Sha256 sha_;
    std::vector<ChunkRef> chunks_;
};

// The chunks of a byte string.
std::vector<ChunkRef> chunk_bytes(std::span<const std::uint8_t> bytes);

struct FileHash {
    Digest digest{};
    std::uint64_t length = 0;
};

// Hashes a file from its current position to the end in 4 MiB reads and closes it. A read error
// answers "Disk: {system text}".
Result<FileHash> hash_file(platform::File file);

// Chunks a file from its current position to the end in 4 MiB reads and closes it.
Result<std::vector<ChunkRef>> chunk_file(platform::File file);

// Each byte as two lowercase hexadecimal digits.
std::string sha_hex(std::span<const std::uint8_t> bytes);
// Whether `text` is the lowercase hexadecimal form of `digest`, without building that form.
bool sha_hex_equals(std::string_view text, const Digest& digest);

}  // namespace tevra::core
