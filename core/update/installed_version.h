// Which version of the mod is installed, for an install the launcher has no record of yet, and how
// many bytes switching to each channel's version would download. Adoption of an unrecorded install
// writes the patch record (through the update engine's adoption); the estimates compare recorded
// hashes, the content cache by name and the chunk ids of manifests, reading no file contents.
// Runs on a worker or the update thread, never the event-loop thread: manifests may be
// downloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/background/job.h"
#include "core/config/launcher_config.h"
#include "core/update/manifest.h"
#include "core/update/state.h"
#include "core/update/update.h"

namespace tevra::core {

// The file whose presence in the game folder shows that the mod is installed.
inline constexpr std::string_view kModMarkerFile = "Tevra.module";

// The verified manifest of a version id (from the local cache or the mirrors).
using ManifestLoader = std::function<Result<UpdateManifest>(std::string_view version)>;

// The channels in the order adoption tries them: the default ones first, each group in
// configuration order.
std::vector<const Channel*> adoption_order(const std::vector<Channel>& channels);

// When the patch record lists no files and "Tevra.module" is in the game folder, records the
// files in place against the first channel (in `adoption_order`) whose manifest loads and
// matches. Skipped while the update job works: each adoption runs as a run of `update_job`
// (waited for here), so a job cannot start meanwhile and an adoption never starts during a job.
// True when a record was written.
bool adopt_unrecorded_install(const std::filesystem::path& game,
                              const std::vector<Channel>& channels, const ManifestLoader& load,
                              Job<UpdateProgress>& update_job);
// The same for a caller that has read the patch record already (`record`): answers the record it
// wrote, or nothing when it wrote none.
std::optional<State> adopt_unrecorded_install(const std::filesystem::path& game,
                                              const std::vector<Channel>& channels,
                                              const ManifestLoader& load,
                                              Job<UpdateProgress>& update_job, const State& record);

// The bytes switching to `target` would download: per file 0 when the record holds it with the
// same hash or the content cache holds its content, else the new chunks' lengths when the
// installed manifest has the file, else its whole size.
std::uint64_t download_cost(const std::filesystem::path& game, const UpdateManifest& target,
                            const State& record, const UpdateManifest* installed);

// The estimate of each channel's version whose manifest loads, keyed by version (a later channel
// with the same version replaces an earlier one).
std::map<std::string, std::uint64_t> download_costs(const std::filesystem::path& game,
                                                    const std::vector<Channel>& channels,
                                                    const ManifestLoader& load);
// The same over the patch record the caller has read.
std::map<std::string, std::uint64_t> download_costs(const std::filesystem::path& game,
                                                    const std::vector<Channel>& channels,
                                                    const ManifestLoader& load,
                                                    const State& record);

}  // namespace tevra::core
