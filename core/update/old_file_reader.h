// Reads the old version of a file once for the download pass: cuts it into chunks (the index the
// transfer plan is built from), writes the chunks the new version reuses straight into the new
// file, and, when asked, hashes the old file in the same read.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/update/cdc.h"
#include "core/update/manifest.h"
#include "core/update/transfer_plan.h"
#include "platform/file.h"

namespace tevra::core {

class WrittenPrefixHasher;

// Cuts the old version of a file into chunks and, from the bytes just read, writes every chunk
// that the new version reuses straight into the new file at each place the new version holds it:
// the reused bytes are read once, not a second time after the plan is made. Only the first
// occurrence of a chunk id in the old file counts, as in the index the plan is built from, so
// the chunks written here are exactly the plan's reuse steps (a merged fetch later overwrites
// some of them with the mirror's bytes). Adjacent chunks bound for adjacent places go out in one
// write. When asked, the old file's own SHA-256 comes out of the same read.
//
// Two buffers take turns: while the calling thread reads and cuts one block, one helper thread
// writes the reused chunks of the block before and another hashes it. The chunks' own hashes
// (their ids), the larger part of the cutting, are shared between the calling thread and two
// more helpers once a block holds enough chunks to be worth it.
class OldFileReader {
public:
    // `target` is the new version's manifest entry; `out` the new file being built.
    OldFileReader(const ManifestFile& target, platform::File& out, bool hash_whole);
    // With a plan made before the read (from the old version's listing), whose fetch steps are in
    // `out` already: only the plan's reuse steps are written, and `follow` (may be null) is moved
    // on as far as the new file is written without a gap, so that its hash goes along with the
    // read instead of following it.
    OldFileReader(const ManifestFile& target, platform::File& out, bool hash_whole,
                  const std::vector<TransferStep>& plan, WrittenPrefixHasher* follow);

    // Reads `old` to its end. A read failure leaves the index empty (everything is fetched) and
    // no digest; a write failure or a set cancel flag ends with that error.
    Status read(platform::File& old, const std::atomic<bool>& cancel);

    const ChunkIndex& index() const { return index_; }
    // The old file's digest and length, when asked for and the file was read to its end.
    const std::optional<FileHash>& digest() const { return digest_; }

    // With a plan, after the read: its reuse steps left unwritten (the old file lacked their
    // chunks) as fetch steps, joined where adjacent; and the bytes the reuse steps wrote.
    std::vector<TransferStep> unwritten() const;
    std::uint64_t reused_bytes() const;

private:
    static constexpr std::size_t kNoStep = static_cast<std::size_t>(-1);

    struct Place {
        std::uint64_t offset;
        std::uint32_t length;
        std::size_t step;  // of the plan; kNoStep without one
    };
    struct Write {
        const std::uint8_t* from;
        std::uint64_t to;
        std::size_t length;
    };

    void take(const ChunkRef& c, std::uint64_t old_offset, const std::uint8_t* bytes,
              std::vector<Write>& writes, std::vector<std::size_t>& steps);
    Status put(const std::vector<Write>& writes, const std::vector<std::size_t>& steps);
    // Moves `follow_` on past the plan's steps written so far (on the writer's thread).
    void advance_frontier();

    platform::File& out_;
    const bool hash_whole_;
    const std::uint64_t size_;
    const std::vector<TransferStep>* const plan_ = nullptr;
    WrittenPrefixHasher* const follow_ = nullptr;
    std::vector<bool> written_;  // per plan step: a reuse step's bytes are in `out_`
    std::size_t first_unwritten_ = 0;
    std::unordered_map<std::uint64_t, std::vector<Place>> wanted_;
    ChunkIndex index_;
    std::optional<FileHash> digest_;
};

}  // namespace tevra::core
