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


namespace tevra::core {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kAdoptHashLimit = 8ull << 20;
constexpr std::uint64_t kHashReportEvery = 32ull << 20;
constexpr std::uint64_t kLanMinimum = 256ull << 10;
constexpr std::uint64_t kMergeGap = 512ull << 10;
constexpr std::size_t kWriteBuffer = 1u << 20;
constexpr std::size_t kReuseBuffer = 64u << 10;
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

// Writes the new file through a 1 MiB buffer at increasing offsets.
class BufferedWriter {
public:
    explicit BufferedWriter(platform::File& file) : file_(file), buffer_(new std::uint8_t[kWriteBuffer]) {}
    std::uint64_t position() const { return flushed_ + used_; }
    Status write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            std::size_t n = std::min(bytes.size(), kWriteBuffer - used_);
            std::memcpy(buffer_.get() + used_, bytes.data(), n);
            used_ += n;
            bytes = bytes.subspan(n);
            if (used_ == kWriteBuffer) {
                if (Status s = flush(); !s) return s;
            }
        }
        return {};
    }
    Status flush() {
        if (used_ == 0) return {};
        std::error_code ec;
        file_.write_at({buffer_.get(), used_}, flushed_, ec);
        if (ec) return Error::disk(errno_text(ec));
        flushed_ += used_;
        used_ = 0;
        return {};
    }
    // After bytes were written around the buffer (a fetched range) at the current position.
    void skip(std::uint64_t n) { flushed_ += n; }

private:
    platform::File& file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
};

// Hashes the new file's bytes in the order they are written, on a second thread, so that the
// verification after a download costs no second read and overlaps the transfer. A range that
// restarts after some of its bytes were hashed spoils the stream; the file is then hashed again
// from disk.
class StreamHasher {
public:
    StreamHasher() : worker_([this] { work(); }) {}
    ~StreamHasher() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    StreamHasher(const StreamHasher&) = delete;
    StreamHasher& operator=(const StreamHasher&) = delete;

    void feed(std::span<const std::uint8_t> bytes) {
        total_ += bytes.size();
        while (!bytes.empty()) {
            if (!filling_) filling_ = take_free();
            std::size_t n = std::min(bytes.size(), kBlock - filling_->size());
            filling_->insert(filling_->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            bytes = bytes.subspan(n);
            if (filling_->size() == kBlock) push();
        }
    }
    void spoil() { spoiled_ = true; }
    // The digest of everything fed, or nothing when the stream was spoiled.
    std::optional<FileHash> finish() {
        if (filling_) push();
        std::unique_lock lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return finished_; });
        if (spoiled_) return std::nullopt;
        return FileHash{digest_, total_};
    }

private:
    static constexpr std::size_t kBlock = 1u << 20;
    static constexpr std::size_t kBlocks = 8;
    using Block = std::unique_ptr<std::vector<std::uint8_t>>;

    Block take_free() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || made_ < kBlocks; });
        if (free_.empty()) {
            ++made_;
            auto block = std::make_unique<std::vector<std::uint8_t>>();
            block->reserve(kBlock);
            return block;
        }
        Block b = std::move(free_.back());
        free_.pop_back();
        b->clear();
        return b;
    }
    void push() {
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(filling_));
        changed_.notify_all();
    }
    void work() {
        Sha256 sha;
        for (;;) {
            Block block;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !full_.empty() || (finishing_ && !finished_) || ending_; });
                if (full_.empty()) {
                    if (finishing_ && !finished_) {
                        digest_ = sha.finish();
                        finished_ = true;
                        changed_.notify_all();
                    }
                    if (ending_) return;
                    continue;
                }
                block = std::move(full_.front());
                full_.erase(full_.begin());
            }
            sha.update(*block);
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(block));
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block> free_;
    std::vector<Block> full_;
    std::size_t made_ = 0;
    Block filling_;
    bool finishing_ = false;
    bool finished_ = false;
    bool ending_ = false;
    bool spoiled_ = false;
    std::uint64_t total_ = 0;
    Digest digest_{};
    std::thread worker_;
};

struct Changed {
    const ManifestFile* file;
    std::optional<Digest> old_digest;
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
    Status download(const Changed& c);
    Status from_mirrors(const Changed& c, const fs::path& place, const fs::path& temp);
    Status build_from_mirrors(const Changed& c, const fs::path& place, const fs::path& temp,
                              std::set<std::size_t>& senders, bool& mismatch);
    Status fetch_range(const ManifestFile& f, platform::File& out, BufferedWriter& writer,
                       StreamHasher& hasher, const TransferStep& step);
    Status put_in_place(const Changed& c, const fs::path& place, const fs::path& temp, bool fallback);
    void remove_unlisted();
    void trim_cache() const;

    const InstallTarget& target_;
    MirrorSet& mirrors_;
    const UpdateManifest& manifest_;
    const UpdateOptions& options_;
    const ProgressSink& sink_;
    const LanFetch& lan_;

    State old_;
    std::uint64_t start_count_ = 0;
    std::string start_mirror_;
    UpdateProgress report_;
    std::uint64_t reused_ = 0;
    std::uint64_t from_cache_ = 0;
    std::uint64_t from_lan_ = 0;
    std::uint64_t removed_ = 0;
};

Result<std::vector<Changed>> Run::check_pass() {
    std::map<std::string_view, const StateFile*> by_path;
    for (const auto& f : old_.files) by_path.emplace(f.path, &f);
    std::vector<Changed> changed;
    for (const auto& f : manifest_.files) {
        if (cancelled(mirrors_)) return Error::cancelled();
        report_.file = f.path;
        emit(report_);
        auto place = place_of(target_, f);
        if (!place.ok()) return place.error();
        auto stamp = file_stamp(*place);
        bool unchanged = false;
        if (!options_.repair && !old_.files.empty()) {
            auto it = by_path.find(f.path);
            unchanged = it != by_path.end() && stamp && it->second->size == stamp->size &&
                        it->second->mtime == stamp->mtime && it->second->sha == hex_of(f) &&
                        it->second->size == f.size;
        }
        if (!unchanged) {
            auto hashed = hash_for_check(*place, mirrors_, f.size, report_, sink_);
            if (!hashed.ok()) return hashed.error();
            if (!hashed->digest) {
                changed.push_back({&f, std::nullopt});
            } else if (*hashed->digest != f.sha || hashed->length != f.size) {
                changed.push_back({&f, hashed->digest});
            }
        }
        report_.bytes_done += f.size;
        report_.files_done += 1;
    }
    return changed;
}

Status Run::put_in_place(const Changed& c, const fs::path& place, const fs::path& temp,
                         bool fallback) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(place, ec))) store_in_cache(target_.base, place, c.old_digest);
    if (!fallback) {
        fs::rename(temp, place, ec);
        if (ec) return Error::disk(errno_text(ec));
        return {};
    }
    fs::path old_name = place;
    old_name += ".old";
    fs::remove(old_name, ec);
    std::error_code first;
    fs::rename(temp, place, first);
    if (!first) return {};
    if (fs::exists(fs::symlink_status(place, ec))) {
        fs::rename(place, old_name, ec);
        if (!ec) {
            fs::rename(temp, place, ec);
            if (!ec) return {};
        }
    }
    fs::remove(temp, ec);
    return Error::disk(c.file->path + ": " + errno_text(first) + " (is the game running?)");
}

Status Run::fetch_range(const ManifestFile& f, platform::File& out, BufferedWriter& writer,
                        StreamHasher& hasher, const TransferStep& step) {
    if (Status s = writer.flush(); !s) return s;
    const std::uint64_t position = writer.position();
    std::uint64_t written = 0;
    std::string local_failure;
    Status got = mirror_fetch_range(
        mirrors_, "blobs/" + hex_of(f), step.start, step.end, [&] {
            if (written > 0) hasher.spoil();
            written = 0;
        },
        [&](std::span<const std::uint8_t> piece) -> std::string {
            std::error_code ec;
            out.write_at(piece, position + written, ec);
            if (ec) {
                local_failure = errno_text(ec);
                return local_failure;
            }
            hasher.feed(piece);
            written += piece.size();
            return {};
        });
    // A local write failure is the disk's fault, whatever the mirrors did afterwards.
    if (!local_failure.empty() && !got.ok() && got.error().kind != ErrorKind::Cancelled) {
        return Error::disk(local_failure);
    }
    if (!got.ok()) return got;
    writer.skip(step.end - step.start);
    within_file(step.end);
    return {};
}

Status Run::from_mirrors(const Changed& c, const fs::path& place, const fs::path& temp) {
    const ManifestFile& f = *c.file;
    // Bytes that do not match their digest are the fault of the mirrors that sent them: each is
    // marked, and the file is built again from a mirror not yet blamed, while one is left.
    const std::size_t n = mirrors_.bases.size();
    std::vector<bool> blamed(n, false);
    for (std::size_t attempt = 0; attempt <= n; ++attempt) {
        std::set<std::size_t> senders;
        bool mismatch = false;
        const std::uint64_t reused_before = reused_;
        Status built = build_from_mirrors(c, place, temp, senders, mismatch);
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

Status Run::build_from_mirrors(const Changed& c, const fs::path& place, const fs::path& temp,
                               std::set<std::size_t>& senders, bool& mismatch) {
    const ManifestFile& f = *c.file;
    std::error_code ec;
    ChunkIndex index;
    platform::File old_file = platform::File::open_read(place, ec);
    if (!ec) {
        auto chunks = chunk_file(platform::File::open_read(place, ec));
        if (chunks.ok()) index = index_chunks(*chunks);
    }
    auto plan = merge_transfer_plan(build_transfer_plan(f, index));

    platform::File out = platform::File::create(temp, ec);
    if (ec) return Error::disk(errno_text(ec));
    auto fail = [&](Error e) -> Status {
        out = platform::File();
        std::error_code ignore;
        fs::remove(temp, ignore);
        return e;
    };
    BufferedWriter writer(out);
    StreamHasher hasher;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[kReuseBuffer]);
    for (const auto& step : plan) {
        if (cancelled(mirrors_)) return fail(Error::cancelled());
        if (step.kind == TransferStep::Kind::Fetch) {
            if (Status s = fetch_range(f, out, writer, hasher, step); !s) return fail(s.error());
            senders.insert(mirrors_.current);
            continue;
        }
        std::uint64_t done = 0;
        const std::uint64_t length = step.end - step.start;
        while (done < length) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kReuseBuffer, length - done));
            std::size_t got = old_file.read_at({copy.get(), n}, step.old_offset + done, ec);
            if (ec) return fail(Error::disk(errno_text(ec)));
            if (got < n) return fail(Error::disk(f.path + ": the old file ended early"));
            if (Status s = writer.write({copy.get(), n}); !s) return fail(s.error());
            hasher.feed({copy.get(), n});
            done += n;
        }
        reused_ += length;
    }
    if (Status s = writer.flush(); !s) return fail(s.error());
    // Whatever the plan wrote, the file is verified at exactly the listed size.
    out.resize(f.size, ec);
    if (ec) return fail(Error::disk(errno_text(ec)));
    out.close(ec);
    if (ec) return fail(Error::disk(errno_text(ec)));
    old_file = platform::File();

    // The streamed digest stands for the file when it covers exactly the bytes on disk.
    std::optional<FileHash> streamed = hasher.finish();
    Result<FileHash> verified = streamed && streamed->length == f.size
                                    ? Result<FileHash>(*streamed)
                                    : hash_path(temp);
    if (!matches(verified, f)) {
        mismatch = true;
        return fail(Error::integrity(f.path + kChecksumMismatch));
    }
    if (Status s = put_in_place(c, place, temp, true); !s) return s;
    within_file(f.size);
    return {};
}

Status Run::download(const Changed& c) {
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
    // 1. The content cache.
    const fs::path entry = cache_dir(target_.base) / hex_of(f);
    if (fs::exists(fs::symlink_status(entry, ec))) {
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
    std::set<std::string_view> listed;
    for (const auto& f : manifest_.files) listed.insert(f.path);
    for (const auto& old : old_.files) {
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
    if (!options_.repair) (void)adopt_existing_files(target_, manifest_, options_.channel);
    old_ = read_state(target_);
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
    for (const auto& c : *changed) {
        if (Status s = download(c); !s) return s.error();
    }

    remove_unlisted();
    State record;
    record.version = manifest_.version;
    record.channel = options_.channel;
    for (const auto& f : manifest_.files) {
        auto place = target_file_path(target_, f.path);
        auto stamp = place ? file_stamp(*place) : std::nullopt;
        record.files.push_back({f.path, stamp ? stamp->size : 0, stamp ? stamp->mtime : 0, hex_of(f)});
    }
    if (Status s = write_state(target_, record); !s) return s.error();
    trim_cache();

    UpdateProgress done = report_;
    done.phase = "done";
    done.bytes_done = done.bytes_total;
    done.downloaded = downloaded();
    done.reused = reused_;
    done.from_cache = from_cache_;
    done.mirror = start_mirror_;
    emit(done);
    return UpdateSummary{changed->size(), removed_, downloaded(), reused_, from_cache_, from_lan_};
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
            plan.push_back({TransferStep::Kind::Reuse, offset, offset + c.length, it->second.offset});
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
    if (!read_state(target).files.empty() || manifest.files.empty()) return false;
    State record;
    for (const auto& f : manifest.files) {
        auto place = target_file_path(target, f.path);
        if (!place) continue;
        auto stamp = file_stamp(*place);
        if (!stamp || stamp->size != f.size) {
            if (f.size < kAdoptHashLimit) continue;
            return false;
        }
        if (f.size < kAdoptHashLimit) {
            auto hashed = hash_path(*place);
            if (!hashed.ok() || hashed->digest != f.sha) continue;
        }
        record.files.push_back({f.path, f.size, stamp->mtime, sha_hex(f.sha)});
    }
    if (record.files.empty()) return false;
    record.version = manifest.version;
    record.channel = std::string(channel);
    return write_state(target, record).ok();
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
