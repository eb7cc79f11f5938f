#include "core/update/update.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/background/thread.h"
#include "core/update/old_file_reader.h"
#include "core/update/parallel_ranges.h"
#include "core/update/transfer_plan.h"

namespace tevra::core {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kAdoptHashLimit = 8ull << 20;
constexpr std::uint64_t kHashReportEvery = 32ull << 20;
constexpr std::uint64_t kLanMinimum = 256ull << 10;
// Ranges of one file are fetched over this many connections at once.
constexpr std::size_t kRangeConnections = 4;
constexpr std::size_t kStampThreads = 8;
constexpr std::size_t kStampsPerThread = 2048;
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

struct Changed {
    const ManifestFile* file;
    std::optional<Digest> old_digest;
    std::size_t index = 0;  // in the manifest
    // The record vouches for the file on disk (its stamp matches) and lists other content, so the
    // check pass did not read it: the download pass hashes it in the read it makes anyway, and
    // keeps it after all if it turns out to be the manifest's content.
    bool digest_pending = false;
    // The old version's listing of the file, when the record vouches for it and the installed
    // manifest lists the recorded content: its chunks are known before the file is read.
    const ManifestFile* old_listing = nullptr;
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
    std::optional<UpdateManifest> installed_;  // of the record's version, when at hand
    std::vector<CheckedFile> checked_;         // one per manifest file
    std::uint64_t start_count_ = 0;
    std::string start_mirror_;
    UpdateProgress report_;
    std::uint64_t reused_ = 0;
    std::uint64_t from_cache_ = 0;
    std::uint64_t from_lan_ = 0;
    std::uint64_t removed_ = 0;
    std::uint64_t kept_ = 0;  // changed files found right after all when their hash was settled
};

// The entry of a path in a list of files (a record, a manifest). Such lists keep manifest order,
// so the entry at the same position is tried first; a map by path (the first entry of a path
// counts) is built only when that guess fails.
template <typename Entry>
class EntryByPath {
public:
    explicit EntryByPath(const std::vector<Entry>& entries) : entries_(entries) {}

    const Entry* find(std::size_t position, std::string_view path) {
        if (position < entries_.size() && entries_[position].path == path) {
            return &entries_[position];
        }
        if (by_path_.empty()) {
            by_path_.reserve(entries_.size());
            for (const Entry& e : entries_) by_path_.emplace(e.path, &e);
        }
        auto it = by_path_.find(path);
        return it == by_path_.end() ? nullptr : it->second;
    }

private:
    const std::vector<Entry>& entries_;
    std::unordered_map<std::string_view, const Entry*> by_path_;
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
    const std::size_t cores = std::max(1u, std::jthread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({kStampThreads, cores, n / kStampsPerThread});
    if (threads <= 1) {
        work(0, n);
        return out;
    }
    // A helper's exception goes on from here, as if this thread had taken those stamps.
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    const std::size_t share = (n + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.push_back(
            start_guarded_thread("a reader of file stamps", {},
                                 [&work, &failure = failures[t], from = std::min(n, t * share),
                                  to = std::min(n, (t + 1) * share)](std::stop_token) {
                                     try {
                                         work(from, to);
                                     } catch (...) {
                                         failure = std::current_exception();
                                     }
                                 }));
    }
    work(0, std::min(n, share));
    for (auto& h : helpers) h.join();
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return out;
}

Result<std::vector<Changed>> Run::check_pass() {
    EntryByPath<StateFile> recorded(old_.files);
    const std::vector<ManifestFile> no_listing;
    EntryByPath<ManifestFile> listed(installed_ ? installed_->files : no_listing);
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
        const StateFile* entry = nullptr;
        if (!options_.repair && !old_.files.empty()) {
            entry = recorded.find(i, f.path);
            vouched = entry != nullptr && stamp && entry->size == stamp->size &&
                      entry->mtime == stamp->mtime;
            unchanged = vouched && entry->size == f.size && sha_hex_equals(entry->sha, f.sha);
        }
        if (vouched && !unchanged) {
            // The fast path's own trust says this file holds the recorded content, not the
            // manifest's; its hash is settled by the download pass in the read that pass makes.
            const ManifestFile* listing = listed.find(i, f.path);
            if (listing != nullptr &&
                (listing->size != entry->size || !sha_hex_equals(entry->sha, listing->sha))) {
                listing = nullptr;
            }
            changed.push_back({&f, std::nullopt, i, true, listing});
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

    // The ranges: one on this thread with the set itself; more over several connections.
    const std::string path = "blobs/" + hex_of(f);
    auto fetch = [&](const std::vector<TransferStep>& fetches,
                     WrittenPrefixHasher* follow) -> Status {
        if (fetches.size() == 1) {
            const TransferStep& step = fetches.front();
            Status got = fetch_range_into(mirrors_, path, step, out, follow);
            if (!got.ok()) return got;
            senders.insert(mirrors_.current);
            within_file(step.end);
        } else if (!fetches.empty()) {
            ParallelRanges ranges(mirrors_, path, out, fetches, follow);
            const std::size_t connections =
                std::min<std::size_t>(kRangeConnections, fetches.size());
            return ranges.run(
                connections, [&](std::uint64_t end) { within_file(end); }, senders);
        }
        return {};
    };
    auto fetch_steps = [](const std::vector<TransferStep>& plan) {
        std::vector<TransferStep> fetches;
        for (const auto& step : plan) {
            if (step.kind == TransferStep::Kind::Fetch) fetches.push_back(step);
        }
        return fetches;
    };
    // The new file is hashed for its verification while it is written; small files are hashed
    // afterwards, sparing a thread.
    std::optional<WrittenPrefixHasher> hasher;
    auto start_hasher = [&] {
        if (f.size < kReadBlock) return;
        platform::File back = platform::File::open_read(temp, ec);
        if (!ec) hasher.emplace(std::move(back));
    };

    // With the old version's listing, the plan is known before the old file is read: its changed
    // ranges come first, and the new file's hash then follows the old file's read.
    std::optional<std::vector<TransferStep>> ahead;
    if (c.old_listing != nullptr) {
        ahead = merge_transfer_plan(build_transfer_plan(f, index_chunks(c.old_listing->chunks)));
        if (Status got = fetch(fetch_steps(*ahead), nullptr); !got.ok()) {
            return fail(got.error());
        }
        start_hasher();
    }
    WrittenPrefixHasher* const ahead_follow = hasher ? &*hasher : nullptr;

    // The old file is cut into chunks and its reused chunks written into the new file in the
    // same read.
    std::optional<OldFileReader> reader;
    if (ahead) {
        reader.emplace(f, out, c.digest_pending, *ahead, ahead_follow);
    } else {
        reader.emplace(f, out, c.digest_pending);
    }
    {
        platform::File old_file = platform::File::open_read(place, ec);
        if (!ec) {
            if (Status s = reader->read(old_file, *mirrors_.cancel); !s) return fail(s.error());
        }
    }
    if (c.digest_pending) {
        // What the check pass would have found, now known from the same read.
        c.digest_pending = false;
        if (reader->digest()) {
            if (reader->digest()->digest == f.sha && reader->digest()->length == f.size) {
                right_already = true;
                hasher.reset();
                out = platform::File();
                fs::remove(temp, ec);
                return {};
            }
            c.old_digest = reader->digest()->digest;
        }
    }
    // What is left to fetch: the plan's ranges; with a plan made ahead, only the reuse steps the
    // old file turned out to lack.
    std::vector<TransferStep> fetches;
    std::uint64_t reused = 0;
    if (ahead) {
        fetches = reader->unwritten();
        reused = reader->reused_bytes();
    } else {
        const auto plan = merge_transfer_plan(build_transfer_plan(f, reader->index()));
        fetches = fetch_steps(plan);
        for (const auto& step : plan) {
            if (step.kind == TransferStep::Kind::Reuse) reused += step.end - step.start;
        }
    }
    reader.reset();
    if (cancelled(mirrors_)) return fail(Error::cancelled());

    // Everything before the first range left is in place now.
    if (!ahead) start_hasher();
    if (hasher) hasher->advance(fetches.empty() ? f.size : fetches.front().start);
    if (Status got = fetch(fetches, hasher ? &*hasher : nullptr); !got.ok()) {
        return fail(got.error());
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
    if (!options_.repair && options_.installed_manifest && !old_.version.empty() &&
        old_.version != manifest_.version) {
        installed_ = options_.installed_manifest(old_.version);
    }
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
