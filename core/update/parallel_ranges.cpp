/*
 * Carries ranges of a file from the mirrors into their places in the new file, either one at a
 * time or over several connection threads that take the next range from a shared counter.
 * Meanwhile a hasher thread reads the gap-free written prefix back and hashes it. Connections move
 * the hasher's frontier only to the start of the first unfinished range, so it is never asked to
 * read a hole. The thread calling `run` waits on a condition variable and reports progress as
 * ranges finish. It then joins the connections and folds their mirror state back into the shared
 * set.
 */
#include "core/update/parallel_ranges.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <utility>

#include "core/background/thread.h"

namespace tevra::core {

WrittenPrefixHasher::WrittenPrefixHasher(platform::File file)
    : file_(std::move(file)),
      thread_(start_guarded_thread("the hasher of a download", {}, [this](std::stop_token) {
          // Whatever stops the hashing spoils the digest: the owner then hashes the file
          // itself, as for any other spoiled digest, so the guard has nothing to log.
          try {
              // Any exception, a failed read included, becomes a spoiled digest; without it
              // `finish` would wait for bytes that are never hashed.
              loop();
          } catch (...) {
              spoil();
          }
      })) {}

WrittenPrefixHasher::~WrittenPrefixHasher() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the loop cannot miss it between testing its predicate and
        // sleeping; the loop then returns even with bytes still unhashed.
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WrittenPrefixHasher::advance(std::uint64_t frontier) {
    std::lock_guard lock(mutex_);
    // The frontier only moves forward: a value at or behind it changes nothing.
    if (frontier <= frontier_) return;
    frontier_ = frontier;
    // The thread reads a block at a time: it is woken once there is one to read, not for
    // every piece a connection delivers.
    if (frontier_ - hashed_ >= kBlock) changed_.notify_all();
}

void WrittenPrefixHasher::spoil() {
    std::lock_guard lock(mutex_);
    spoiled_ = true;
    changed_.notify_all();
}

std::optional<FileHash> WrittenPrefixHasher::finish(std::uint64_t length) {
    std::unique_lock lock(mutex_);
    // Raising the frontier to `length` hands over the last piece shorter than a block, which
    // `advance` never woke the thread for.
    frontier_ = std::max(frontier_, length);
    changed_.notify_all();
    changed_.wait(lock, [&] { return spoiled_ || hashed_ >= length; });
    // Hashed beyond `length` means the digest covers other bytes than asked, so no digest is given
    // then either.
    if (spoiled_ || hashed_ != length) return std::nullopt;
    return FileHash{sha_.finish(), hashed_};
}

void WrittenPrefixHasher::loop() {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlock]);
    std::unique_lock lock(mutex_);
    for (;;) {
        // Once spoiled, the thread takes no more work and wakes only to end; after finishing a
        // block it tests the frontier again without needing a notification.
        changed_.wait(lock, [&] { return ending_ || (!spoiled_ && frontier_ > hashed_); });
        if (ending_) return;
        const std::uint64_t from = hashed_;
        // Example: with 3 MiB hashed and the frontier at 3.5 MiB, n is 0.5 MiB and hashed_ becomes
        // 3.5 MiB.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, frontier_ - from));
        // The lock is released for the read and the hash, so `advance` and `spoil` do not wait on
        // the disk.
        lock.unlock();
        std::error_code ec;
        const std::size_t got = file_.read_at({buffer.get(), n}, from, ec);
        // A short read spoils the digest just as an error does, rather than hashing fewer bytes
        // than the frontier promised.
        const bool ok = !ec && got == n;
        if (ok) sha_.update({buffer.get(), n});
        lock.lock();
        if (ok) {
            hashed_ = from + n;
        } else {
            spoiled_ = true;
        }
        changed_.notify_all();
    }
}

Status fetch_range_into(MirrorSet& set, const std::string& path, const TransferStep& step,
                        platform::File& out, WrittenPrefixHasher* hasher) {
    // Kept so that, after the fetch returns, a local write failure can be told apart from a mirror
    // failure.
    std::string local_failure;
    std::uint64_t written = 0;
    Status got = mirror_fetch_range(
        set, path, step.start, step.end,
        [&] {
            // Another mirror may send other bytes for the part already hashed.
            if (hasher && written > 0) hasher->spoil();
            // `written` counts this range's bytes already in place; after a restart the pieces are
            // written from `step.start` again.
            written = 0;
        },
        [&](std::span<const std::uint8_t> piece) -> std::string {
            std::error_code ec;
            out.write_at(piece, step.start + written, ec);
            if (ec) {
                local_failure = ec.message();
                // The nonempty text is handed back to `mirror_fetch_range` as this piece's
                // failure.
                return local_failure;
            }
            written += piece.size();
            if (hasher) hasher->advance(step.start + written);
            return {};
        });
    // A cancel wins over the disk error; any other failure after a failed write is reported as the
    // disk's, with the write's message.
    if (!local_failure.empty() && !got.ok() && got.error().kind != ErrorKind::Cancelled) {
        return Error::disk(local_failure);
    }
    return got;
}

Status ParallelRanges::run(std::size_t connections,
                           const std::function<void(std::uint64_t)>& progress,
                           std::set<std::size_t>& senders) {
    // Stays empty when the set has no logger; otherwise lines from every connection pass through
    // one mutex.
    std::function<void(const std::string&)> log;
    if (set_.log) {
        log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            set_.log(line);
        };
    }
    // Every connection gets its own copy of the set with a fresh client of the same agent, so one
    // connection's rotation and dead marks do not disturb another during the run.
    std::vector<MirrorSet> copies(connections, set_);
    // Declared after `copies`: if `progress` throws, these jthreads are asked to stop and joined
    // before the copies they use are destroyed.
    std::vector<std::jthread> workers;
    workers.reserve(connections);
    for (std::size_t w = 0; w < connections; ++w) {
        copies[w].client = std::make_shared<HttpClient>(set_.client->agent());
        copies[w].log = log;
        workers.push_back(start_guarded_thread(
            "a download connection", {},
            [this, &copies, w](std::stop_token stop) { work(copies[w], stop); }));
    }
    std::uint64_t reported = 0;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock,
                          [&] { return finished_workers_ == connections || furthest_ > reported; });
            if (furthest_ > reported) {
                reported = furthest_;
                // Progress is reported without the lock, so a slow callback does not hold up
                // connections finishing ranges.
                lock.unlock();
                progress(reported);
                lock.lock();
            }
            if (finished_workers_ == connections) break;
        }
    }
    for (auto& t : workers) t.join();

    for (std::size_t p = 0; p < set_.dead.size(); ++p) {
        bool dead = false;
        // A mirror is dead when any copy marked it dead.
        for (const auto& c : copies) dead = dead || c.dead[p];
        set_.dead[p] = dead;
    }
    // The mirror that delivered last among those no connection found failing; failing that,
    // the one that delivered last.
    std::optional<std::size_t> current;
    for (auto it = deliveries_.rbegin(); it != deliveries_.rend() && !current; ++it) {
        if (!set_.dead[*it]) current = *it;
    }
    if (!current && !deliveries_.empty()) current = deliveries_.back();
    if (current) {
        set_.current = *current;
        set_.dead[*current] = false;
    }
    senders.insert(deliveries_.begin(), deliveries_.end());
    // A connection's exception goes on here, on the calling thread, as if it had fetched the range.
    if (first_exception_) std::rethrow_exception(first_exception_);
    if (first_error_) return *first_error_;
    return {};
}

void ParallelRanges::work(MirrorSet& set, std::stop_token stop) {
    std::exception_ptr failure;
    try {
        take_ranges(set, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // The worker is counted even after an exception, so `run` always stops waiting.
    std::lock_guard lock(mutex_);
    if (failure) {
        if (!first_exception_) first_exception_ = failure;
        stop_.store(true);
    }
    ++finished_workers_;
    changed_.notify_all();
}

void ParallelRanges::take_ranges(MirrorSet& set, std::stop_token stop) {
    for (;;) {
        // Each index goes to one connection only; an index at or past the end means nothing is
        // left.
        const std::size_t i = next_.fetch_add(1);
        // A stop is asked when the calling thread leaves `run` by an exception.
        if (i >= ranges_.size() || stop_.load() || stop.stop_requested()) break;
        const TransferStep& step = ranges_[i];
        // Fetched without the hasher: ranges finish out of order, so the hasher is moved below,
        // only past the gap-free prefix.
        Status got = fetch_range_into(set, path_, step, out_);
        std::lock_guard lock(mutex_);
        if (!got.ok()) {
            if (!first_error_) first_error_ = got.error();
            stop_.store(true);
            break;
        }
        // Kept in finish order, which later decides the set's current mirror.
        deliveries_.push_back(set.current);
        furthest_ = std::max(furthest_, step.end);
        finished_[i] = true;
        // Example: ranges [0,10), [20,30), [40,50); if range 1 finishes first the hasher stays at
        // 0; after range 0 it moves to 40, the bytes between ranges being written already, and
        // once all finish it moves to 50.
        while (first_unfinished_ < ranges_.size() && finished_[first_unfinished_]) {
            ++first_unfinished_;
        }
        if (hasher_) {
            hasher_->advance(first_unfinished_ < ranges_.size() ? ranges_[first_unfinished_].start
                                                                : ranges_.back().end);
        }
        changed_.notify_all();
    }
}

}  // namespace tevra::core
