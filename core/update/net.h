// The download mirrors of one job: base URLs in preference order (the app layer ranks them by
// reachability before building the set), which of them failed, which worked last, the HTTP client
// that talks to them, the job's cancel flag, a counter of received bytes and an optional log.
// `mirror_fetch` gets one whole file; `mirror_fetch_range` one byte range of a file, written
// through a sink. A set is used by one thread at a time; its cancel flag and byte counter are
// shared atomics that other threads may set and read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/http/http.h"

namespace tevra::core {

// Whole bodies fetched with `mirror_fetch` are limited to this many bytes.
inline constexpr std::uint64_t kMirrorBodyLimit = 64ull << 20;

struct MirrorSet {
    std::vector<std::string> bases;  // each ends in "/"; no two equal
    std::vector<bool> dead;          // one per base
    std::size_t current = 0;         // the mirror that answered last
    std::shared_ptr<HttpClient> client;
    std::shared_ptr<std::atomic<std::uint64_t>> downloaded;
    std::shared_ptr<std::atomic<bool>> cancel;
    // Receives the "try" and "fail" lines; may be empty.
    std::function<void(const std::string&)> log;
    // A transfer that makes no real progress is cut so the next mirror gets its turn, whatever
    // its length: once `progress_grace` has passed, what arrived must keep up with the minimum
    // useful rate over the time since. A slow but real link goes on; a trickle is cut soon after
    // the grace. (A mirror that sends nothing at all is cut by the client's read time limit.)
    std::chrono::milliseconds progress_grace{12000};
    std::uint64_t minimum_bytes_per_second = 32u << 10;

    bool cancelled() const { return cancel->load(); }
};

// Keeps the texts that begin with "https://" or "http://" (exact lower case), each with a "/"
// added when missing, dropping repeats; everything else starts afresh.
MirrorSet mirror_set_new(const std::vector<std::string>& bases, HttpAgent agent = {});

// The whole file at `path` (relative to a base, appended as it is), from the current mirror
// first and then the others in turn. A body over `kMirrorBodyLimit` fails that attempt.
// When every attempt failed, the error names the last mirror's host and says what failed in a
// player's words ("could not connect to the download server", "... has no such file (HTTP
// 404)"); the HTTP library's own words go only into the "fail" line of the log. The same holds
// for `mirror_fetch_range`, whose error names no host.
Result<std::string> mirror_fetch(MirrorSet& set, std::string_view path);

// Receives the pieces of a range in order; answers an empty text, or a failure text for a local
// failure (a write error), which ends the attempt without blaming the mirror.
using RangeSink = std::function<std::string(std::span<const std::uint8_t>)>;

// The bytes [start, end) of the file at `path`, delivered to `sink`. Before each attempt
// `restart` is called so that the receiver starts again from the range's start. A mirror must
// answer 206 with exactly end - start bytes; more is never passed on.
Status mirror_fetch_range(MirrorSet& set, std::string_view path, std::uint64_t start,
                          std::uint64_t end, const std::function<void()>& restart,
                          const RangeSink& sink);

// Whether a transfer from `set` that has received `received` bytes in `elapsed` makes no real
// progress (a trickle).
bool transfer_too_slow(const MirrorSet& set, std::uint64_t received,
                       std::chrono::milliseconds elapsed);

// The base at `current`, or "" when there is none.
std::string current_mirror_url(const MirrorSet& set);
// The host of that base, or "".
std::string current_mirror_host(const MirrorSet& set);
// The host part of a URL ("host:port" when a port is given).
std::string url_host(std::string_view url);

}  // namespace tevra::core
