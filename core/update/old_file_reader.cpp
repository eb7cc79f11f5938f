#include "core/update/old_file_reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "core/background/thread.h"
#include "core/update/parallel_ranges.h"

namespace tevra::core {
namespace {

// A block of the old file with fewer chunks than this has their ids computed on one thread.
constexpr std::size_t kChunksWorthSharing = 48;

// Runs one job at a time on a thread of its own, so that its owner can go on meanwhile. A job
// that throws hands its exception to the owner, who gets it from `wait` (or `start`) as if it had
// done the job itself; the thread goes on and its guard has nothing to log.
class HelperThread {
public:
    HelperThread()
        : thread_(start_guarded_thread("an update helper thread", {},
                                       [this](std::stop_token) { loop(); })) {}
    ~HelperThread() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Waits for the job before, then hands this one over.
    void start(std::function<void()> job) {
        wait();
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !job_; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return job_ || ending_; });
            if (!job_) return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                job_();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    std::exception_ptr failure_;  // of the last job, until the owner takes it
    bool ending_ = false;
    std::jthread thread_;
};

}  // namespace

OldFileReader::OldFileReader(const ManifestFile& target, platform::File& out, bool hash_whole)
    : out_(out), hash_whole_(hash_whole), size_(target.size) {
    std::uint64_t offset = 0;
    for (const auto& c : target.chunks) {
        wanted_[c.id].push_back({offset, c.length, kNoStep});
        offset += c.length;
    }
}

OldFileReader::OldFileReader(const ManifestFile& target, platform::File& out, bool hash_whole,
                             const std::vector<TransferStep>& plan, WrittenPrefixHasher* follow)
    : out_(out), hash_whole_(hash_whole), size_(target.size), plan_(&plan), follow_(follow),
      written_(plan.size(), false) {
    // A reuse step is one chunk of the new file, at the step's start; the other chunks come from
    // the mirrors and are not touched here.
    std::size_t step = 0;
    std::uint64_t offset = 0;
    for (const auto& c : target.chunks) {
        while (step < plan.size() && plan[step].end <= offset) ++step;
        if (step < plan.size() && plan[step].kind == TransferStep::Kind::Reuse &&
            plan[step].start == offset && plan[step].end == offset + c.length) {
            wanted_[c.id].push_back({offset, c.length, step});
        }
        offset += c.length;
    }
}

void OldFileReader::advance_frontier() {
    const std::vector<TransferStep>& plan = *plan_;
    // Fetch steps were written before the read; an empty step has nothing to write.
    auto in_place = [&](std::size_t i) {
        return plan[i].kind == TransferStep::Kind::Fetch || written_[i] ||
               plan[i].start == plan[i].end;
    };
    while (first_unwritten_ < plan.size() && in_place(first_unwritten_)) ++first_unwritten_;
    if (follow_ != nullptr) {
        follow_->advance(first_unwritten_ < plan.size() ? plan[first_unwritten_].start : size_);
    }
}

std::vector<TransferStep> OldFileReader::unwritten() const {
    std::vector<TransferStep> out;
    if (plan_ == nullptr) return out;
    for (std::size_t i = 0; i < plan_->size(); ++i) {
        const TransferStep& step = (*plan_)[i];
        // An empty step has nothing to fetch.
        if (step.kind != TransferStep::Kind::Reuse || written_[i] || step.start == step.end) {
            continue;
        }
        if (!out.empty() && out.back().end == step.start) {
            out.back().end = step.end;
        } else {
            out.push_back({TransferStep::Kind::Fetch, step.start, step.end, 0});
        }
    }
    return out;
}

std::uint64_t OldFileReader::reused_bytes() const {
    std::uint64_t bytes = 0;
    if (plan_ == nullptr) return bytes;
    for (std::size_t i = 0; i < plan_->size(); ++i) {
        if (written_[i]) bytes += (*plan_)[i].end - (*plan_)[i].start;
    }
    return bytes;
}

Status OldFileReader::read(platform::File& old, const std::atomic<bool>& cancel) {
    std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(kReadBlock + kMaxChunk),
                                            std::vector<std::uint8_t>(kReadBlock + kMaxChunk)};
    std::vector<Write> writes[2];
    std::vector<std::size_t> steps[2];  // of the plan, written by `writes`
    Status write_status;                // of the writer's last job; read after waiting for it
    Chunker chunker(false);
    std::vector<ChunkRef> block;        // the chunks closed in this block
    std::vector<std::uint64_t> starts;  // their old-file offsets
    std::optional<HelperThread> id_helpers[2];
    Sha256 whole;
    std::uint64_t whole_length = 0;
    HelperThread writer;
    HelperThread hasher;
    auto settle = [&]() -> Status {
        writer.wait();
        hasher.wait();
        return write_status;
    };
    std::size_t carried = 0;  // bytes of the unfinished chunk at the buffer's start
    std::uint64_t base = 0;   // old-file offset of the current buffer's first byte
    std::uint64_t cut = 0;    // old-file offset where the next chunk begins
    std::size_t closed = 0;   // chunks of `chunker` handled
    int turn = 0;
    if (plan_ != nullptr) advance_frontier();  // past the fetch steps at the start
    for (;;) {
        if (cancel.load()) {
            (void)settle();
            return Error::cancelled();
        }
        std::uint8_t* buffer = buffers[turn].data();
        std::error_code ec;
        std::size_t got = 0;
        while (got < kReadBlock) {
            std::size_t n = old.read({buffer + carried + got, kReadBlock - got}, ec);
            if (ec) {
                if (Status s = settle(); !s) return s;
                index_.clear();
                return {};
            }
            if (n == 0) break;
            got += n;
        }
        chunker.feed({buffer + carried, got});
        const bool end = got < kReadBlock;
        std::vector<ChunkRef> all;
        if (end) all = chunker.finish();
        const std::vector<ChunkRef>& chunks = end ? all : chunker.chunks();
        block.assign(chunks.begin() + static_cast<std::ptrdiff_t>(closed), chunks.end());
        closed = chunks.size();
        starts.resize(block.size());
        for (std::size_t k = 0; k < block.size(); ++k) {
            starts[k] = cut;
            cut += block[k].length;
        }
        auto identify = [&block, &starts, buffer, base](std::size_t from, std::size_t to) {
            Sha256 sha;
            for (std::size_t k = from; k < to; ++k) {
                sha.update({buffer + (starts[k] - base), block[k].length});
                block[k].id = chunk_id(sha.finish());
            }
        };
        if (block.size() < kChunksWorthSharing) {
            identify(0, block.size());
        } else {
            const std::size_t n = block.size();
            const std::size_t share = (n + 2) / 3;
            for (std::size_t h = 0; h < 2; ++h) {
                if (!id_helpers[h]) id_helpers[h].emplace();
                const std::size_t from = std::min(n, (h + 1) * share);
                const std::size_t to = std::min(n, (h + 2) * share);
                // A copy: should this thread leave the loop by an exception, the helper's job
                // still refers only to what outlives the helpers.
                id_helpers[h]->start([identify, from, to] { identify(from, to); });
            }
            identify(0, std::min(n, share));
            id_helpers[0]->wait();
            id_helpers[1]->wait();
        }
        writes[turn].clear();
        steps[turn].clear();
        for (std::size_t k = 0; k < block.size(); ++k) {
            take(block[k], starts[k], buffer + (starts[k] - base), writes[turn], steps[turn]);
        }
        // The jobs of the other buffer are done before this one's start and before the
        // carried bytes go into that buffer.
        if (Status s = settle(); !s) return s;
        writer.start([this, &write_status, list = &writes[turn], done = &steps[turn]] {
            write_status = put(*list, *done);
        });
        if (hash_whole_) {
            hasher.start([&whole, &whole_length,
                          bytes = std::span<const std::uint8_t>(buffer + carried, got)] {
                whole.update(bytes);
                whole_length += bytes.size();
            });
        }
        if (end) {
            if (Status s = settle(); !s) return s;
            if (hash_whole_) digest_ = FileHash{whole.finish(), whole_length};
            return {};
        }
        const std::size_t in_buffer = carried + got;
        carried = static_cast<std::size_t>(base + in_buffer - cut);
        turn = 1 - turn;
        std::memcpy(buffers[turn].data(), buffer + (in_buffer - carried), carried);
        base = cut;
    }
}

void OldFileReader::take(const ChunkRef& c, std::uint64_t old_offset, const std::uint8_t* bytes,
                         std::vector<Write>& writes, std::vector<std::size_t>& steps) {
    if (!index_.emplace(c.id, OldChunk{old_offset, c.length}).second) return;
    auto it = wanted_.find(c.id);
    if (it == wanted_.end()) return;
    for (const Place& p : it->second) {
        if (p.length != c.length) continue;
        if (p.step != kNoStep) steps.push_back(p.step);
        if (!writes.empty()) {
            Write& last = writes.back();
            if (last.to + last.length == p.offset && last.from + last.length == bytes) {
                last.length += p.length;
                continue;
            }
        }
        writes.push_back({bytes, p.offset, p.length});
    }
}

Status OldFileReader::put(const std::vector<Write>& writes, const std::vector<std::size_t>& steps) {
    for (const Write& w : writes) {
        std::error_code ec;
        out_.write_at({w.from, w.length}, w.to, ec);
        if (ec) return Error::disk(ec.message());
        out_.start_writeback(w.to, w.length);
    }
    if (plan_ != nullptr) {
        for (std::size_t step : steps) written_[step] = true;
        advance_frontier();
    }
    return {};
}

}  // namespace tevra::core
