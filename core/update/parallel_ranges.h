// The fetching side of the download pass: one range of a file from the mirrors into its place in
// the new file, the ranges of one file over several connections at once, and the hasher that
// follows the new file's bytes as they land so that its verification overlaps the transfer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "core/update/cdc.h"
#include "core/update/net.h"
#include "core/update/transfer_plan.h"
#include "platform/file.h"

namespace tevra::core {

// Hashes a file that is being written, in order, as far as it is written without a gap: the
// owner says how far that is (`advance`), and a thread of its own reads the bytes back and hashes
// them meanwhile, so the verification of a download overlaps the transfer instead of following
// it. The bytes come back from the page cache, so this costs no disk read. Bytes behind the
// frontier must not change any more; when they may have (a range that started again after some
// of its bytes were written), the owner spoils the digest and the file is hashed again.
class WrittenPrefixHasher {
public:
    explicit WrittenPrefixHasher(platform::File file);
    ~WrittenPrefixHasher();
    WrittenPrefixHasher(const WrittenPrefixHasher&) = delete;
    WrittenPrefixHasher& operator=(const WrittenPrefixHasher&) = delete;

    void advance(std::uint64_t frontier);
    void spoil();
    // Waits until everything up to `length` is hashed; the digest of exactly those bytes, or
    // nothing when the digest was spoiled or the file could not be read back.
    std::optional<FileHash> finish(std::uint64_t length);

private:
    static constexpr std::size_t kBlock = 1u << 20;

    void loop();

    platform::File file_;
    Sha256 sha_;  // used by the thread, then by `finish` once the thread is idle
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t frontier_ = 0;
    std::uint64_t hashed_ = 0;
    bool spoiled_ = false;
    bool ending_ = false;
    std::jthread thread_;
};

// Fetches one range of `path` into its place in `out`. A local write failure is the disk's fault,
// whatever the mirrors did afterwards, so it is answered as such. With a `hasher`, everything
// before the range is written already, and the hasher follows the range's bytes as they land.
Status fetch_range_into(MirrorSet& set, const std::string& path, const TransferStep& step,
                        platform::File& out, WrittenPrefixHasher* hasher = nullptr);

// Fetches the ranges of one file from the mirrors over several connections at once, each range
// written at its place in the new file. Every connection has its own HTTP client and its own copy
// of the mirror set's rotation (current mirror, dead marks); the byte counter and the cancel flag
// stay shared, and log lines are passed on one at a time. After the last range the copies are
// folded back into the set: a mirror any connection found failing is marked dead, and the
// current one is the last to deliver a range among those none found failing (else the last to
// deliver one, whose mark is then cleared). The first failure stops the others from taking
// further ranges, and is the answer.
class ParallelRanges {
public:
    // The ranges are in file order; with a `hasher`, everything between them is written
    // already, and the hasher is moved on to the start of the first range not yet finished.
    ParallelRanges(MirrorSet& set, std::string path, platform::File& out,
                   const std::vector<TransferStep>& ranges, WrittenPrefixHasher* hasher)
        : set_(set), path_(std::move(path)), out_(out), ranges_(ranges), hasher_(hasher),
          finished_(ranges.size(), false) {}

    // `progress(end)` runs on the calling thread whenever ranges have finished, with the largest
    // range end finished so far. `senders` receives every mirror that delivered a range.
    Status run(std::size_t connections, const std::function<void(std::uint64_t)>& progress,
               std::set<std::size_t>& senders);

private:
    // The body of one connection's thread: takes ranges until none is left or a stop is due.
    void work(MirrorSet& set, std::stop_token stop);
    void take_ranges(MirrorSet& set, std::stop_token stop);

    MirrorSet& set_;
    const std::string path_;
    platform::File& out_;
    const std::vector<TransferStep>& ranges_;
    WrittenPrefixHasher* const hasher_;
    std::vector<bool> finished_;  // per range
    std::size_t first_unfinished_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex log_mutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t finished_workers_ = 0;
    std::uint64_t furthest_ = 0;
    std::vector<std::size_t> deliveries_;  // the mirror of each delivered range, in order
    std::optional<Error> first_error_;
    std::exception_ptr first_exception_;  // thrown by a connection's thread
};

}  // namespace tevra::core
