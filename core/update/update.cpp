#include "core/update/update.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tevra::core {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kAdoptHashLimit = 8ull << 20;
constexpr std::uint64_t kHashReportEvery = 32ull << 20;
constexpr std::uint64_t kLanMinimum = 256ull << 10;
constexpr std::uint64_t kMergeGap = 512ull << 10;
// Ranges of one file are fetched over this many connections at once.
constexpr std::size_t kRangeConnections = 4;
constexpr std::size_t kStampThreads = 8;
constexpr std::size_t kStampsPerThread = 2048;
// A block of the old file with fewer chunks than this has their ids computed on one thread.
constexpr std::size_t kChunksWorthSharing = 48;
const char* const kChecksumMismatch = ": checksum mismatch after download";

std::string errno_text(const std::error_code& ec) { return ec.message(); }

bool cancelled(const MirrorSet& set) { return set.cancel->load(); }

std::string hex_of(const ManifestFile& f) { return sha_hex(f.sha); }

// The place on disk of a manifest path. Manifests are checked when parsed; this refuses again
// for manifests built some other way.
Result<fs::path> place_of(const InstallTarget& target, const ManifestFile& f) {
    auto place = target_file_path(target, f.path);
    if (!place) return Error::other("unsafe path in manifest: " + f.path);
    return *place;
}

struct Hashed {
    std::optional<Digest> digest;  // absent when the file could not be opened or read
    std::uint64_t length = 0;
};

// Hashes a file for the check pass: 4 MiB reads, the cancel flag before each read, a report at
// least every 32 MiB.
Result<Hashed> hash_for_check(const fs::path& path, const MirrorSet& set, std::uint64_t size,
                              const UpdateProgress& report, const ProgressSink& sink) {
    std::error_code ec;
    platform::File file = platform::File::open_read(path, ec);
    if (ec) return Hashed{};
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadBlock]);
    Sha256 sha;
    Hashed out;
    std::uint64_t since_report = 0;
    for (;;) {
        if (cancelled(set)) return Error::cancelled();
        std::size_t got = file.read({buffer.get(), kReadBlock}, ec);
        if (ec) return Hashed{};
        if (got == 0) break;
        sha.update({buffer.get(), got});
        out.length += got;
        since_report += got;
        if (since_report >= kHashReportEvery) {
            since_report = 0;
            UpdateProgress copy = report;
            copy.bytes_done = report.bytes_done + std::min(size, out.length);
            if (sink) sink(copy);
        }
    }
    out.digest = sha.finish();
    return out;
}

Result<FileHash> hash_path(const fs::path& path) {
    std::error_code ec;
    platform::File file = platform::File::open_read(path, ec);
    if (ec) return Error::disk(errno_text(ec));
    return hash_file(std::move(file));
}

bool matches(const Result<FileHash>& got, const ManifestFile& f) {
    return got.ok() && got->digest == f.sha && got->length == f.size;
}

// Runs one job at a time on a thread of its own, so that its owner can go on meanwhile.
class HelperThread {
public:
    HelperThread() : thread_([this] { loop(); }) {}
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
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return job_ || ending_; });
            if (!job_) return;
            lock.unlock();
            job_();
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool ending_ = false;
    std::thread thread_;
};

// Hashes a file that is being written, in order, as far as it is written without a gap: the
// owner says how far that is (`advance`), and a thread of its own reads the bytes back and hashes
// them meanwhile, so the verification of a download overlaps the transfer instead of following
// it. The bytes come back from the page cache, so this costs no disk read. Bytes behind the
// frontier must not change any more; when they may have (a range that started again after some
// of its bytes were written), the owner spoils the digest and the file is hashed again.
class WrittenPrefixHasher {
public:
    explicit WrittenPrefixHasher(platform::File file)
        : file_(std::move(file)), thread_([this] { loop(); }) {}
    ~WrittenPrefixHasher() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    WrittenPrefixHasher(const WrittenPrefixHasher&) = delete;
    WrittenPrefixHasher& operator=(const WrittenPrefixHasher&) = delete;

    void advance(std::uint64_t frontier) {
        std::lock_guard lock(mutex_);
        if (frontier <= frontier_) return;
        frontier_ = frontier;
        // The thread reads a block at a time: it is woken once there is one to read, not for
        // every piece a connection delivers.
        if (frontier_ - hashed_ >= kBlock) changed_.notify_all();
    }
    void spoil() {
        std::lock_guard lock(mutex_);
        spoiled_ = true;
        changed_.notify_all();
    }
    // Waits until everything up to `length` is hashed; the digest of exactly those bytes, or
    // nothing when the digest was spoiled or the file could not be read back.
    std::optional<FileHash> finish(std::uint64_t length) {
        std::unique_lock lock(mutex_);
        frontier_ = std::max(frontier_, length);
        changed_.notify_all();
        changed_.wait(lock, [&] { return spoiled_ || hashed_ >= length; });
        if (spoiled_ || hashed_ != length) return std::nullopt;
        return FileHash{sha_.finish(), hashed_};
    }

private:
    static constexpr std::size_t kBlock = 1u << 20;

    void loop() {
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlock]);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return ending_ || (!spoiled_ && frontier_ > hashed_); });
            if (ending_) return;
            const std::uint64_t from = hashed_;
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, frontier_ - from));
            lock.unlock();
            std::error_code ec;
            const std::size_t got = file_.read_at({buffer.get(), n}, from, ec);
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

    platform::File file_;
    Sha256 sha_;  // used by the thread, then by `finish` once the thread is idle
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t frontier_ = 0;
    std::uint64_t hashed_ = 0;
    bool spoiled_ = false;
    bool ending_ = false;
    std::thread thread_;
};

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
    OldFileReader(const ManifestFile& target, platform::File& out, bool hash_whole)
        : out_(out), hash_whole_(hash_whole) {
        std::uint64_t offset = 0;
        for (const auto& c : target.chunks) {
            wanted_[c.id].push_back({offset, c.length});
            offset += c.length;
        }
    }

    // Reads `old` to its end. A read failure leaves the index empty (everything is fetched) and
    // no digest; a write failure or a set cancel flag ends with that error.
    Status read(platform::File& old, const std::atomic<bool>& cancel) {
        std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(kReadBlock + kMaxChunk),
                                                std::vector<std::uint8_t>(kReadBlock + kMaxChunk)};
        std::vector<Write> writes[2];
        Status write_status;  // of the writer's last job; read after waiting for it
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
                    id_helpers[h]->start([&identify, from, to] { identify(from, to); });
                }
                identify(0, std::min(n, share));
                id_helpers[0]->wait();
                id_helpers[1]->wait();
            }
            writes[turn].clear();
            for (std::size_t k = 0; k < block.size(); ++k) {
                take(block[k], starts[k], buffer + (starts[k] - base), writes[turn]);
            }
            // The jobs of the other buffer are done before this one's start and before the
            // carried bytes go into that buffer.
            if (Status s = settle(); !s) return s;
            writer.start(
                [this, &write_status, list = &writes[turn]] { write_status = put(*list); });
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

    const ChunkIndex& index() const { return index_; }
    // The old file's digest and length, when asked for and the file was read to its end.
    const std::optional<FileHash>& digest() const { return digest_; }

private:
    struct Place {
        std::uint64_t offset;
        std::uint32_t length;
    };
    struct Write {
        const std::uint8_t* from;
        std::uint64_t to;
        std::size_t length;
    };

    void take(const ChunkRef& c, std::uint64_t old_offset, const std::uint8_t* bytes,
              std::vector<Write>& writes) {
        if (!index_.emplace(c.id, OldChunk{old_offset, c.length}).second) return;
        auto it = wanted_.find(c.id);
        if (it == wanted_.end()) return;
        for (const Place& p : it->second) {
            if (p.length != c.length) continue;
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
    Status put(const std::vector<Write>& writes) {
        for (const Write& w : writes) {
            std::error_code ec;
            out_.write_at({w.from, w.length}, w.to, ec);
            if (ec) return Error::disk(errno_text(ec));
        }
        return {};
    }

    platform::File& out_;
    const bool hash_whole_;
    std::unordered_map<std::uint64_t, std::vector<Place>> wanted_;
    ChunkIndex index_;
    std::optional<FileHash> digest_;
};

// Fetches one range of `path` into its place in `out`. A local write failure is the disk's fault,
// whatever the mirrors did afterwards, so it is answered as such. With a `hasher`, everything
// before the range is written already, and the hasher follows the range's bytes as they land.
Status fetch_range_into(MirrorSet& set, const std::string& path, const TransferStep& step,
                        platform::File& out, WrittenPrefixHasher* hasher = nullptr) {
    std::string local_failure;
    std::uint64_t written = 0;
    Status got = mirror_fetch_range(
        set, path, step.start, step.end,
        [&] {
            // Another mirror may send other bytes for the part already hashed.
            if (hasher && written > 0) hasher->spoil();
            written = 0;
        },
        [&](std::span<const std::uint8_t> piece) -> std::string {
            std::error_code ec;
            out.write_at(piece, step.start + written, ec);
            if (ec) {
                local_failure = errno_text(ec);
                return local_failure;
            }
            written += piece.size();
            if (hasher) hasher->advance(step.start + written);
            return {};
        });
    if (!local_failure.empty() && !got.ok() && got.error().kind != ErrorKind::Cancelled) {
        return Error::disk(local_failure);
    }
    return got;
}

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
               std::set<std::size_t>& senders) {
        std::function<void(const std::string&)> log;
        if (set_.log) {
            log = [this](const std::string& line) {
                std::lock_guard lock(log_mutex_);
                set_.log(line);
            };
        }
        std::vector<MirrorSet> copies(connections, set_);
        std::vector<std::thread> workers;
        workers.reserve(connections);
        for (std::size_t w = 0; w < connections; ++w) {
            copies[w].client = std::make_shared<HttpClient>(set_.client->agent());
            copies[w].log = log;
            workers.emplace_back([&, w] { work(copies[w]); });
        }
        std::uint64_t reported = 0;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                changed_.wait(
                    lock, [&] { return finished_workers_ == connections || furthest_ > reported; });
                if (furthest_ > reported) {
                    reported = furthest_;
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
        if (first_error_) return *first_error_;
        return {};
    }

private:
    void work(MirrorSet& set) {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= ranges_.size() || stop_.load()) break;
            const TransferStep& step = ranges_[i];
            Status got = fetch_range_into(set, path_, step, out_);
            std::lock_guard lock(mutex_);
            if (!got.ok()) {
                if (!first_error_) first_error_ = got.error();
                stop_.store(true);
                break;
            }
            deliveries_.push_back(set.current);
            furthest_ = std::max(furthest_, step.end);
            finished_[i] = true;
            while (first_unfinished_ < ranges_.size() && finished_[first_unfinished_]) {
                ++first_unfinished_;
            }
            if (hasher_) {
                hasher_->advance(first_unfinished_ < ranges_.size()
                                     ? ranges_[first_unfinished_].start
                                     : ranges_.back().end);
            }
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ++finished_workers_;
        changed_.notify_all();
    }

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
};

struct Changed {
    const ManifestFile* file;
    std::optional<Digest> old_digest;
    std::size_t index = 0;  // in the manifest
    // The record vouches for the file on disk (its stamp matches) and lists other content, so the
    // check pass did not read it: the download pass hashes it in the read it makes anyway, and
    // keeps it after all if it turns out to be the manifest's content.
    bool digest_pending = false;
};

// What the check pass learnt of one manifest file.
struct CheckedFile {
    std::optional<std::string> place;  // as text; nothing for an unsafe path
    std::optional<FileStamp> stamp;
    bool replaced = false;  // set by the download pass
};

// Everything one run keeps between files.
class Run {
public:
    Run(const InstallTarget& target, MirrorSet& mirrors, const UpdateManifest& manifest,
        const UpdateOptions& options, const ProgressSink& sink, const LanFetch& lan)
        : target_(target), mirrors_(mirrors), manifest_(manifest), options_(options), sink_(sink),
          lan_(lan) {}

    Result<UpdateSummary> go();

private:
    void emit(const UpdateProgress& r) const {
        if (sink_) sink_(r);
    }
    std::uint64_t downloaded() const { return mirrors_.downloaded->load() - start_count_; }
    void within_file(std::uint64_t bytes_done) const {
        UpdateProgress r = report_;
        r.bytes_done = report_.bytes_done + bytes_done;
        r.downloaded = downloaded();
        r.reused = reused_;  // the running figure, so the page's count never drops back
        // A file restored from the cache counts there once it is done, as files_done counts it.
        r.from_cache = report_.from_cache;
        r.mirror = current_mirror_host(mirrors_);
        emit(r);
    }

    Result<std::vector<Changed>> check_pass();
    Status download(Changed& c);
    Status from_mirrors(Changed& c, const fs::path& place, const fs::path& temp);
    Status build_from_mirrors(Changed& c, const fs::path& place, const fs::path& temp,
                              std::set<std::size_t>& senders, bool& mismatch, bool& right_already);
    // Settles a pending digest by hashing the file on disk; true when it is the manifest's.
    bool settle_digest(Changed& c, const fs::path& place);
    Status put_in_place(const Changed& c, const fs::path& place, const fs::path& temp,
                        bool fallback);
    void remove_unlisted();
    void trim_cache() const;

    const InstallTarget& target_;
    MirrorSet& mirrors_;
    const UpdateManifest& manifest_;
    const UpdateOptions& options_;
    const ProgressSink& sink_;
    const LanFetch& lan_;

    State old_;
    std::vector<CheckedFile> checked_;  // one per manifest file
    std::uint64_t start_count_ = 0;
    std::string start_mirror_;
    UpdateProgress report_;
    std::uint64_t reused_ = 0;
    std::uint64_t from_cache_ = 0;
    std::uint64_t from_lan_ = 0;
    std::uint64_t removed_ = 0;
    std::uint64_t kept_ = 0;  // changed files found right after all when their hash was settled
};

// The stamps of all manifest files, taken ahead of the check pass. Metadata reads of many small
// files wait on the file system rather than on the processor, so they are spread over a few
// threads; each thread takes its own contiguous share, and all are joined before this returns.
std::vector<CheckedFile> take_stamps(const InstallTarget& target, const UpdateManifest& manifest) {
    std::vector<CheckedFile> out(manifest.files.size());
    auto work = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            out[i].place = target_file_text(target, manifest.files[i].path);
            if (out[i].place) out[i].stamp = file_stamp_of_text(*out[i].place);
        }
    };
    const std::size_t n = out.size();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({kStampThreads, cores, n / kStampsPerThread});
    if (threads <= 1) {
        work(0, n);
        return out;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    const std::size_t share = (n + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(work, std::min(n, t * share), std::min(n, (t + 1) * share));
    }
    work(0, std::min(n, share));
    for (auto& h : helpers) h.join();
    return out;
}

Result<std::vector<Changed>> Run::check_pass() {
    // Records list files in manifest order, so the entry at the same position is tried first.
    std::unordered_map<std::string_view, const StateFile*> by_path;
    auto recorded = [&](std::size_t i, const ManifestFile& f) -> const StateFile* {
        if (i < old_.files.size() && old_.files[i].path == f.path) return &old_.files[i];
        if (by_path.empty()) {
            by_path.reserve(old_.files.size());
            for (const auto& e : old_.files) by_path.emplace(e.path, &e);
        }
        auto it = by_path.find(f.path);
        return it == by_path.end() ? nullptr : it->second;
    };
    if (cancelled(mirrors_)) return Error::cancelled();
    checked_ = take_stamps(target_, manifest_);
    std::vector<Changed> changed;
    for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
        const ManifestFile& f = manifest_.files[i];
        if (cancelled(mirrors_)) return Error::cancelled();
        report_.file = f.path;
        emit(report_);
        if (!checked_[i].place) return Error::other("unsafe path in manifest: " + f.path);
        const std::string& place = *checked_[i].place;
        const std::optional<FileStamp>& stamp = checked_[i].stamp;
        bool unchanged = false;
        bool vouched = false;
        if (!options_.repair && !old_.files.empty()) {
            const StateFile* entry = recorded(i, f);
            vouched = entry != nullptr && stamp && entry->size == stamp->size &&
                      entry->mtime == stamp->mtime;
            unchanged = vouched && entry->size == f.size && sha_hex_equals(entry->sha, f.sha);
        }
        if (vouched && !unchanged) {
            // The fast path's own trust says this file holds the recorded content, not the
            // manifest's; its hash is settled by the download pass in the read that pass makes.
            changed.push_back({&f, std::nullopt, i, true});
        } else if (!unchanged) {
            auto hashed = hash_for_check(fs::path(place), mirrors_, f.size, report_, sink_);
            if (!hashed.ok()) return hashed.error();
            if (!hashed->digest) {
                changed.push_back({&f, std::nullopt, i});
            } else if (*hashed->digest != f.sha || hashed->length != f.size) {
                changed.push_back({&f, hashed->digest, i});
            }
        }
        report_.bytes_done += f.size;
        report_.files_done += 1;
    }
    return changed;
}

// Puts the content of a file that is about to be replaced by a rename into the content cache by
// giving it a second name there instead of copying it: the rename then only takes the name in the
// game folder away, and the content stays under its digest. Copying a large file cost a second
// write of all of it, and replacing it then freed all of it. The entry gets the present time, as
// a copy would. Answers the entry when it made one this way (to be taken back if the file is not
// replaced after all); nothing when the entry was there already or a copy was made instead.
std::optional<fs::path> link_into_cache(const fs::path& game, const fs::path& source,
                                        const Digest& digest) {
    const fs::path dir = cache_dir(game);
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path entry = dir / sha_hex(digest);
    if (!fs::exists(fs::symlink_status(entry, ec)) &&
        fs::is_regular_file(fs::symlink_status(source, ec))) {
        fs::create_hard_link(source, entry, ec);
        if (!ec) {
            fs::last_write_time(entry, fs::file_time_type::clock::now(), ec);
            return entry;
        }
    }
    store_in_cache(game, source, digest);
    return std::nullopt;
}

Status Run::put_in_place(const Changed& c, const fs::path& place, const fs::path& temp,
                         bool fallback) {
    std::error_code ec;
    std::optional<fs::path> linked;
    if (fs::exists(fs::symlink_status(place, ec))) {
        if (c.old_digest) {
            linked = link_into_cache(target_.base, place, *c.old_digest);
        } else {
            store_in_cache(target_.base, place, c.old_digest);
        }
    }
    // The file stays where it was: its cache entry becomes a copy of its own, so that nothing
    // done to the file in place can change what the entry holds.
    auto keep_apart = [&] {
        if (!linked) return;
        std::error_code ignore;
        fs::remove(*linked, ignore);
        store_in_cache(target_.base, place, c.old_digest);
    };
    if (!fallback) {
        fs::rename(temp, place, ec);
        if (ec) {
            keep_apart();
            return Error::disk(errno_text(ec));
        }
        return {};
    }
    fs::path old_name = place;
    old_name += ".old";
    fs::remove(old_name, ec);
    std::error_code first;
    fs::rename(temp, place, first);
    if (!first) return {};
    bool moved_aside = false;
    if (fs::exists(fs::symlink_status(place, ec))) {
        fs::rename(place, old_name, ec);
        if (!ec) {
            moved_aside = true;
            fs::rename(temp, place, ec);
            if (!ec) return {};
        }
    }
    if (!moved_aside) keep_apart();
    fs::remove(temp, ec);
    return Error::disk(c.file->path + ": " + errno_text(first) + " (is the game running?)");
}

Status Run::from_mirrors(Changed& c, const fs::path& place, const fs::path& temp) {
    const ManifestFile& f = *c.file;
    // Bytes that do not match their digest are the fault of the mirrors that sent them: each is
    // marked, and the file is built again from a mirror not yet blamed, while one is left.
    const std::size_t n = mirrors_.bases.size();
    std::vector<bool> blamed(n, false);
    for (std::size_t attempt = 0; attempt <= n; ++attempt) {
        std::set<std::size_t> senders;
        bool mismatch = false;
        const std::uint64_t reused_before = reused_;
        bool right_already = false;
        Status built = build_from_mirrors(c, place, temp, senders, mismatch, right_already);
        if (right_already) {
            ++kept_;
            return {};
        }
        if (built.ok() || !mismatch) return built;
        reused_ = reused_before;
        // Nothing came from a mirror: the local bytes were wrong, no mirror is to blame.
        if (senders.empty()) return Error::integrity(f.path + kChecksumMismatch);
        for (std::size_t p : senders) {
            blamed[p] = true;
            mirrors_.dead[p] = true;
            if (mirrors_.log) {
                mirrors_.log("fail\t" + url_host(mirrors_.bases[p]) + "\t" + f.path +
                             kChecksumMismatch);
            }
        }
        std::size_t next = n;
        for (std::size_t k = 1; k <= n && next == n; ++k) {
            const std::size_t p = (mirrors_.current + k) % n;
            if (!blamed[p]) next = p;
        }
        if (next == n) break;
        mirrors_.current = next;
    }
    // Every mirror sent wrong bytes: the text stays the one the player knows, the kind says
    // whose fault it is.
    return Error{ErrorKind::Network, f.path + kChecksumMismatch};
}

Status Run::build_from_mirrors(Changed& c, const fs::path& place, const fs::path& temp,
                               std::set<std::size_t>& senders, bool& mismatch,
                               bool& right_already) {
    const ManifestFile& f = *c.file;
    std::error_code ec;
    platform::File out = platform::File::create(temp, ec);
    if (ec) return Error::disk(errno_text(ec));
    auto fail = [&](Error e) -> Status {
        out = platform::File();
        std::error_code ignore;
        fs::remove(temp, ignore);
        return e;
    };

    // The old file is cut into chunks and its reused chunks written into the new file in the
    // same read.
    OldFileReader reader(f, out, c.digest_pending);
    {
        platform::File old_file = platform::File::open_read(place, ec);
        if (!ec) {
            if (Status s = reader.read(old_file, *mirrors_.cancel); !s) return fail(s.error());
        }
    }
    if (c.digest_pending) {
        // What the check pass would have found, now known from the same read.
        c.digest_pending = false;
        if (reader.digest()) {
            if (reader.digest()->digest == f.sha && reader.digest()->length == f.size) {
                right_already = true;
                out = platform::File();
                fs::remove(temp, ec);
                return {};
            }
            c.old_digest = reader.digest()->digest;
        }
    }
    const auto plan = merge_transfer_plan(build_transfer_plan(f, reader.index()));
    std::vector<TransferStep> fetches;
    std::uint64_t reused = 0;
    for (const auto& step : plan) {
        if (step.kind == TransferStep::Kind::Fetch) {
            fetches.push_back(step);
        } else {
            reused += step.end - step.start;
        }
    }
    if (cancelled(mirrors_)) return fail(Error::cancelled());

    // The new file is hashed for its verification while its ranges come: everything before the
    // first range is in place now. Small files are hashed afterwards, sparing a thread.
    std::optional<WrittenPrefixHasher> hasher;
    if (f.size >= kReadBlock) {
        platform::File back = platform::File::open_read(temp, ec);
        if (!ec) {
            hasher.emplace(std::move(back));
            hasher->advance(fetches.empty() ? f.size : fetches.front().start);
        }
    }
    WrittenPrefixHasher* const follow = hasher ? &*hasher : nullptr;

    // The ranges: one on this thread with the set itself; more over several connections.
    const std::string path = "blobs/" + hex_of(f);
    if (fetches.size() == 1) {
        const TransferStep& step = fetches.front();
        Status got = fetch_range_into(mirrors_, path, step, out, follow);
        if (!got.ok()) return fail(got.error());
        senders.insert(mirrors_.current);
        within_file(step.end);
    } else if (!fetches.empty()) {
        ParallelRanges ranges(mirrors_, path, out, fetches, follow);
        const std::size_t connections = std::min<std::size_t>(kRangeConnections, fetches.size());
        Status got = ranges.run(
            connections, [&](std::uint64_t end) { within_file(end); }, senders);
        if (!got.ok()) return fail(got.error());
    }
    reused_ += reused;

    // Whatever the plan wrote, the file is verified at exactly the listed size. The hash taken
    // as the file was written stands for it when it covers exactly that many bytes, all written
    // once; otherwise the file is read again.
    out.resize(f.size, ec);
    if (ec) return fail(Error::disk(errno_text(ec)));
    out.close(ec);
    if (ec) return fail(Error::disk(errno_text(ec)));
    std::optional<FileHash> followed = hasher ? hasher->finish(f.size) : std::nullopt;
    hasher.reset();
    Result<FileHash> verified = followed ? Result<FileHash>(*followed) : hash_path(temp);
    if (!matches(verified, f)) {
        mismatch = true;
        return fail(Error::integrity(f.path + kChecksumMismatch));
    }
    if (Status s = put_in_place(c, place, temp, true); !s) return s;
    within_file(f.size);
    return {};
}

bool Run::settle_digest(Changed& c, const fs::path& place) {
    c.digest_pending = false;
    auto hashed = hash_path(place);
    if (!hashed.ok()) return false;
    if (matches(hashed, *c.file)) return true;
    c.old_digest = hashed->digest;
    return false;
}

Status Run::download(Changed& c) {
    const ManifestFile& f = *c.file;
    report_.file = f.path;
    report_.reused = reused_;
    report_.from_cache = from_cache_;
    emit(report_);
    auto place_result = place_of(target_, f);
    if (!place_result.ok()) return place_result.error();
    const fs::path place = *place_result;
    std::error_code ec;
    fs::create_directories(place.parent_path(), ec);
    if (ec) return Error::disk(errno_text(ec));
    fs::path temp = place;
    temp += ".tevraupd";

    bool done = false;
    const fs::path entry = cache_dir(target_.base) / hex_of(f);
    const bool in_cache = fs::exists(fs::symlink_status(entry, ec));
    // A file the check pass left unread is hashed here before the cache or the LAN replace it;
    // on the way to the mirrors the chunking of the old file hashes it in the same read.
    if (c.digest_pending && (in_cache || (f.size >= kLanMinimum && lan_))) {
        if (settle_digest(c, place)) {
            ++kept_;
            done = true;
        }
    }
    // 1. The content cache.
    if (!done && in_cache) {
        fs::copy_file(entry, temp, fs::copy_options::overwrite_existing, ec);
        if (!ec && matches(hash_path(temp), f)) {
            if (Status s = put_in_place(c, place, temp, false); !s) return s;
            from_cache_ += f.size;
            within_file(f.size);
            done = true;
        } else {
            fs::remove(temp, ec);
            fs::remove(entry, ec);
        }
    }
    // 2. LAN peers.
    if (!done && f.size >= kLanMinimum && lan_) {
        platform::File out = platform::File::create(temp, ec);
        if (!ec) {
            bool fetched = lan_(f.sha, f.size, out, *mirrors_.cancel);
            out.close(ec);
            if (fetched && !ec && matches(hash_path(temp), f)) {
                if (Status s = put_in_place(c, place, temp, false); !s) return s;
                from_lan_ += f.size;
                within_file(f.size);
                done = true;
            } else {
                fs::remove(temp, ec);
            }
        }
    }
    // 3. The mirrors, reusing what the old file has.
    if (!done) {
        if (Status s = from_mirrors(c, place, temp); !s) return s;
    }
    report_.files_done += 1;
    report_.bytes_done += f.size;
    report_.downloaded = downloaded();
    report_.reused = reused_;
    report_.from_cache = from_cache_;
    return {};
}

void Run::remove_unlisted() {
    // Records list files in manifest order: the entry at the same position is tried first.
    std::unordered_set<std::string_view> listed;
    for (std::size_t i = 0; i < old_.files.size(); ++i) {
        const StateFile& old = old_.files[i];
        if (i < manifest_.files.size() && manifest_.files[i].path == old.path) continue;
        if (listed.empty()) {
            listed.reserve(manifest_.files.size());
            for (const auto& f : manifest_.files) listed.insert(f.path);
        }
        if (listed.count(old.path) != 0) continue;
        auto place = target_file_path(target_, old.path);
        if (!place) continue;  // never act on a path that could leave the folder
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(*place, ec))) continue;
        // A file renamed only in letter case may be the very file just written (on a file system
        // that ignores case): it is kept.
        bool same_as_listed = false;
        for (const auto& f : manifest_.files) {
            if (f.path.size() != old.path.size()) continue;
            auto listed_place = target_file_path(target_, f.path);
            if (listed_place && fs::equivalent(*place, *listed_place, ec)) same_as_listed = true;
        }
        if (same_as_listed) continue;
        store_in_cache(target_.base, *place);
        if (fs::remove(*place, ec)) ++removed_;
    }
}

void Run::trim_cache() const {
    struct Entry {
        fs::file_time_type mtime;
        std::uint64_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(cache_dir(target_.base), ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A listing that fails part way still trims among the entries it gave.
        if (ec) break;
        std::error_code e;
        auto status = it->symlink_status(e);
        if (e || !fs::is_regular_file(status)) continue;
        auto size = it->file_size(e);
        if (e) continue;
        auto mtime = it->last_write_time(e);
        if (e) continue;
        entries.push_back({mtime, size, it->path()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.mtime, a.size, a.path) < std::tie(b.mtime, b.size, b.path);
    });
    std::uint64_t total = 0;
    for (const auto& e : entries) total += e.size;
    for (const auto& e : entries) {
        if (total <= options_.cache_limit) break;
        std::error_code e2;
        if (fs::remove(e.path, e2)) total -= e.size;
    }
}

Result<UpdateSummary> Run::go() {
    // The record is read once: what adoption writes is exactly what a second read would give.
    old_ = read_state(target_);
    if (!options_.repair) {
        if (std::optional<State> adopted =
                adopt_existing_files(target_, manifest_, options_.channel, old_)) {
            old_ = std::move(*adopted);
        }
    }
    const bool record_on_disk =
        !old_.files.empty() || !old_.version.empty() || !old_.channel.empty();
    start_count_ = mirrors_.downloaded->load();
    start_mirror_ = current_mirror_host(mirrors_);
    report_.phase = "checking";
    report_.files_total = manifest_.files.size();
    for (const auto& f : manifest_.files) report_.bytes_total += f.size;
    report_.mirror = start_mirror_;

    auto changed = check_pass();
    if (!changed.ok()) return changed.error();

    report_.phase = "downloading";
    report_.file.clear();
    report_.files_done = 0;
    report_.files_total = changed->size();
    report_.bytes_done = 0;
    report_.bytes_total = 0;
    for (const auto& c : *changed) report_.bytes_total += c.file->size;
    for (auto& c : *changed) {
        checked_[c.index].replaced = true;
        if (Status s = download(c); !s) return s.error();
    }

    remove_unlisted();
    // A removal may have touched a listed file through another name: every stamp is taken anew.
    if (removed_ > 0) {
        for (auto& c : checked_) c.replaced = true;
    }
    State record;
    record.version = manifest_.version;
    record.channel = options_.channel;
    record.files.reserve(manifest_.files.size());
    for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
        const ManifestFile& f = manifest_.files[i];
        // A file the run did not replace keeps the stamp the check pass took of it.
        std::optional<FileStamp> stamp = checked_[i].stamp;
        if (checked_[i].replaced) {
            stamp = checked_[i].place ? file_stamp_of_text(*checked_[i].place) : std::nullopt;
        }
        record.files.push_back(
            {f.path, stamp ? stamp->size : 0, stamp ? stamp->mtime : 0, hex_of(f)});
    }
    // A record that would be written byte for byte as it stands is left alone: the same content,
    // without rewriting and syncing megabytes when nothing changed.
    if (!(record_on_disk && record == old_)) {
        if (Status s = write_state(target_, record); !s) return s.error();
    }
    trim_cache();

    UpdateProgress done = report_;
    done.phase = "done";
    done.bytes_done = done.bytes_total;
    done.downloaded = downloaded();
    done.reused = reused_;
    done.from_cache = from_cache_;
    done.mirror = start_mirror_;
    emit(done);
    return UpdateSummary{
        changed->size() - kept_, removed_, downloaded(), reused_, from_cache_, from_lan_};
}

}  // namespace

ChunkIndex index_chunks(const std::vector<ChunkRef>& chunks) {
    ChunkIndex index;
    std::uint64_t offset = 0;
    for (const auto& c : chunks) {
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

Result<UpdateSummary> run_update(const InstallTarget& target, MirrorSet& mirrors,
                                 const UpdateManifest& manifest, const UpdateOptions& options,
                                 const ProgressSink& sink, const LanFetch& lan) {
    Run run(target, mirrors, manifest, options, sink, lan);
    return run.go();
}

bool adopt_existing_files(const InstallTarget& target, const UpdateManifest& manifest,
                          std::string_view channel) {
    return adopt_existing_files(target, manifest, channel, read_state(target)).has_value();
}

std::optional<State> adopt_existing_files(const InstallTarget& target,
                                          const UpdateManifest& manifest, std::string_view channel,
                                          const State& current) {
    if (!current.files.empty() || manifest.files.empty()) return std::nullopt;
    State record;
    for (const auto& f : manifest.files) {
        auto place = target_file_path(target, f.path);
        if (!place) continue;
        auto stamp = file_stamp(*place);
        if (!stamp || stamp->size != f.size) {
            if (f.size < kAdoptHashLimit) continue;
            return std::nullopt;
        }
        if (f.size < kAdoptHashLimit) {
            auto hashed = hash_path(*place);
            if (!hashed.ok() || hashed->digest != f.sha) continue;
        }
        record.files.push_back({f.path, f.size, stamp->mtime, sha_hex(f.sha)});
    }
    if (record.files.empty()) return std::nullopt;
    record.version = manifest.version;
    record.channel = std::string(channel);
    if (!write_state(target, record).ok()) return std::nullopt;
    return record;
}

nlohmann::ordered_json progress_json(const UpdateProgress& p) {
    nlohmann::ordered_json j;
    j["phase"] = p.phase;
    j["file"] = p.file;
    j["files_done"] = p.files_done;
    j["files_total"] = p.files_total;
    j["bytes_done"] = p.bytes_done;
    j["bytes_total"] = p.bytes_total;
    j["downloaded"] = p.downloaded;
    j["reused"] = p.reused;
    j["from_cache"] = p.from_cache;
    j["mirror"] = p.mirror;
    return j;
}

nlohmann::ordered_json summary_json(const UpdateSummary& s) {
    nlohmann::ordered_json j;
    j["updated"] = s.updated;
    j["removed"] = s.removed;
    j["downloaded"] = s.downloaded;
    j["reused"] = s.reused;
    j["from_cache"] = s.from_cache;
    j["from_lan"] = s.from_lan;
    return j;
}

bool is_local_failure(const Error& error) {
    return error.kind == ErrorKind::Disk || error.kind == ErrorKind::Cancelled ||
           error.kind == ErrorKind::Integrity;
}

}  // namespace tevra::core
