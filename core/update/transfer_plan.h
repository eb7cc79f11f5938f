// The transfer plan of one file: which byte ranges of its new version are copied from the old
// version (chunks found there with the same id and length) and which are fetched from a mirror.
// Pure functions of the manifest's chunk list and the old file's chunks.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/update/cdc.h"
#include "core/update/manifest.h"

namespace tevra::core {

// One step of producing a file: copy bytes from the old file, or fetch a range from a mirror.
struct TransferStep {
    enum class Kind { Reuse, Fetch } kind = Kind::Fetch;
    std::uint64_t start = 0;       // offset in the new file
    std::uint64_t end = 0;         // exclusive
    std::uint64_t old_offset = 0;  // Reuse only
    bool operator==(const TransferStep&) const = default;
};

struct OldChunk {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};
using ChunkIndex = std::unordered_map<std::uint64_t, OldChunk>;

// The chunks of an old file by id (the first occurrence of an id wins).
ChunkIndex index_chunks(const std::vector<ChunkRef>& chunks);
// Reuse for chunks found with the same length, Fetch (joined when adjacent) for the rest.
std::vector<TransferStep> build_transfer_plan(const ManifestFile& file, const ChunkIndex& old);
// Joins two fetches separated by at most 512 KiB of reusable bytes into one.
std::vector<TransferStep> merge_transfer_plan(const std::vector<TransferStep>& plan);

}  // namespace tevra::core
