// The update engine: `run_update` brings one install target to exactly the content of one
// manifest. A check pass finds the files that differ (trusting the install record's size and time
// unless repairing); a download pass produces each changed file in a temporary file beside it —
// from the content cache, then LAN peers, then byte ranges from the mirrors with the unchanged
// chunks of the old file copied locally — verifies it and puts it in place; then unlisted files
// are removed, the record rewritten and the cache trimmed. Runs on the update job's thread; the
// mirror set's cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/update/cdc.h"
#include "core/update/manifest.h"
#include "core/update/net.h"
#include "core/update/state.h"
#include "platform/file.h"

namespace tevra::core {

inline constexpr std::uint64_t kDefaultCacheLimit = 6442450944ull;  // 6 GiB

struct UpdateOptions {
    std::string channel;  // stored in the new record
    std::uint64_t cache_limit = kDefaultCacheLimit;
    bool repair = false;  // trust nothing: no adoption, no fast path
    // The verified manifest of a version when it is at hand without fetching (its cached copy),
    // asked for the version the record names: a file the record vouches for then has its chunks
    // known before it is read, so its changed ranges are fetched first and the new file is
    // hashed while the old one is read. Empty: never asked.
    std::function<std::optional<UpdateManifest>(std::string_view version)> installed_manifest;
};

// One progress report; the field order is the order of the page event's keys.
struct UpdateProgress {
    std::string phase;  // "checking", "downloading", "done"
    std::string file;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t reused = 0;
    std::uint64_t from_cache = 0;
    std::string mirror;
    bool operator==(const UpdateProgress&) const = default;
};

struct UpdateSummary {
    std::uint64_t updated = 0;
    std::uint64_t removed = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t reused = 0;
    std::uint64_t from_cache = 0;
    std::uint64_t from_lan = 0;
    bool operator==(const UpdateSummary&) const = default;
};

// The page event forms: keys in field order.
nlohmann::ordered_json progress_json(const UpdateProgress& p);
nlohmann::ordered_json summary_json(const UpdateSummary& s);

// Receives every report (the update job's sink drops those that come too fast).
using ProgressSink = std::function<void(const UpdateProgress&)>;

// Where the download pass asks LAN peers for a whole file (files of 256 KiB or more, while LAN
// sharing is on): write the content with this digest and length into `destination` and answer
// true only when exactly `size` bytes came. The engine verifies what it gets. Empty: no LAN.
using LanFetch = std::function<bool(const Digest& sha, std::uint64_t size,
                                    platform::File& destination, const std::atomic<bool>& cancel)>;

Result<UpdateSummary> run_update(const InstallTarget& target, MirrorSet& mirrors,
                                 const UpdateManifest& manifest, const UpdateOptions& options,
                                 const ProgressSink& sink, const LanFetch& lan = {});

// Records files already in place (installed before records were kept) so that they are not
// downloaded again. True when it wrote a record.
bool adopt_existing_files(const InstallTarget& target, const UpdateManifest& manifest,
                          std::string_view channel);
// The same for a caller that holds the target's record already (`current`, as `read_state` gives
// it): answers the record it wrote, or nothing when it wrote none.
std::optional<State> adopt_existing_files(const InstallTarget& target,
                                          const UpdateManifest& manifest, std::string_view channel,
                                          const State& current);

// Whether a failed run failed for a local reason (disk, cancel, wrong bytes that no mirror sent):
// such a failure says nothing about the mirror and must not demote it. Wrong bytes from mirrors
// are a network failure.
bool is_local_failure(const Error& error);

}  // namespace tevra::core
