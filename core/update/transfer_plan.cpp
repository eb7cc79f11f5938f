/*
 * Turns a file's chunk list into transfer steps. index_chunks maps an old file's chunk ids to
 * their offsets, build_transfer_plan marks each new chunk Reuse or Fetch in order, and
 * merge_transfer_plan then folds short reuse runs between fetches into one fetch.
 */
#include "core/update/transfer_plan.h"

namespace tevra::core {
namespace {

// Two fetches at most this far apart are fetched as one.
constexpr std::uint64_t kMergeGap = 512ull << 10;

}  // namespace

ChunkIndex index_chunks(const std::vector<ChunkRef>& chunks) {
    ChunkIndex index;
    std::uint64_t offset = 0;
    for (const auto& c : chunks) {
        // emplace keeps the first offset of a repeated id; offsets are running sums, so lengths
        // 10, 20 give offsets 0, 10.
        index.emplace(c.id, OldChunk{offset, c.length});
        offset += c.length;
    }
    return index;
}

std::vector<TransferStep> build_transfer_plan(const ManifestFile& file, const ChunkIndex& old) {
    std::vector<TransferStep> plan;
    std::uint64_t offset = 0;
    for (const auto& c : file.chunks) {
        auto it = old.find(c.id);
        // An id found with another length is fetched rather than reused.
        if (it != old.end() && it->second.length == c.length) {
            plan.push_back(
                {TransferStep::Kind::Reuse, offset, offset + c.length, it->second.offset});
        } else if (!plan.empty() && plan.back().kind == TransferStep::Kind::Fetch &&
                   plan.back().end == offset) {
            plan.back().end = offset + c.length;
        } else {
            plan.push_back({TransferStep::Kind::Fetch, offset, offset + c.length, 0});
        }
        offset += c.length;
    }
    return plan;
}

std::vector<TransferStep> merge_transfer_plan(const std::vector<TransferStep>& plan) {
    std::vector<TransferStep> out;
    std::size_t i = 0;
    while (i < plan.size()) {
        if (plan[i].kind != TransferStep::Kind::Fetch) {
            out.push_back(plan[i++]);
            continue;
        }
        TransferStep fetch = plan[i++];
        for (;;) {
            std::size_t j = i;
            std::uint64_t gap = 0;
            while (j < plan.size() && plan[j].kind == TransferStep::Kind::Reuse) {
                gap += plan[j].end - plan[j].start;
                ++j;
            }
            // A fetch must follow the reuse run: with fetch, 300 KiB reuse, fetch, one fetch
            // covers all three and the reused bytes are dropped. Trailing reuse stays.
            if (j < plan.size() && gap <= kMergeGap) {
                fetch.end = plan[j].end;
                i = j + 1;
                continue;
            }
            break;
        }
        out.push_back(fetch);
    }
    return out;
}

}  // namespace tevra::core
