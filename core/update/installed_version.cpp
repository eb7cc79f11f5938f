#include "core/update/installed_version.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/update/cdc.h"
#include "core/update/update.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

std::vector<const Channel*> adoption_order(const std::vector<Channel>& channels) {
    std::vector<const Channel*> order;
    for (const Channel& c : channels) {
        if (c.default_) order.push_back(&c);
    }
    for (const Channel& c : channels) {
        if (!c.default_) order.push_back(&c);
    }
    return order;
}

bool adopt_unrecorded_install(const fs::path& game, const std::vector<Channel>& channels,
                              const ManifestLoader& load, Job<UpdateProgress>& update_job) {
    return adopt_unrecorded_install(game, channels, load, update_job,
                                    read_state(patch_target(game)))
        .has_value();
}

std::optional<State> adopt_unrecorded_install(const fs::path& game,
                                              const std::vector<Channel>& channels,
                                              const ManifestLoader& load,
                                              Job<UpdateProgress>& update_job,
                                              const State& record) {
    const InstallTarget target = patch_target(game);
    if (!record.files.empty() || !is_file(game / fs::path(kModMarkerFile)) ||
        update_job.working()) {
        return std::nullopt;
    }
    for (const Channel* channel : adoption_order(channels)) {
        Result<UpdateManifest> manifest = load(channel->version);
        if (!manifest) continue;
        // Written as a run of the update job, so that no update starts while the record is made;
        // refused while one is under way.
        std::optional<State> adopted;
        bool recorded_meanwhile = false;
        const bool ran = update_job.run_in_place([&] {
            // A job may have written the record since the first look.
            const State now = read_state(target);
            recorded_meanwhile = !now.files.empty();
            if (!recorded_meanwhile)
                adopted = adopt_existing_files(target, *manifest, channel->id, now);
        });
        if (!ran || recorded_meanwhile) return std::nullopt;
        if (adopted) return adopted;
    }
    return std::nullopt;
}

std::uint64_t download_cost(const fs::path& game, const UpdateManifest& target, const State& record,
                            const UpdateManifest* installed) {
    // Views into the record and the installed manifest, no copies: with tens of thousands of
    // files, building copied maps was most of a refresh. A path listed twice counts as before:
    // the record's last entry, and the chunks of every installed entry.
    //
    // Records list files in manifest order, so the entry at the same position is taken when the
    // record names each path once (its paths strictly increase, which also rules out a second
    // entry elsewhere). The maps are built only when a file needs them: on an up-to-date install
    // none is.
    const bool record_paths_increase =
        std::adjacent_find(record.files.begin(), record.files.end(),
                           [](const StateFile& a, const StateFile& b) {
                               return a.path >= b.path;
                           }) == record.files.end();
    std::unordered_map<std::string_view, std::string_view> recorded;
    auto recorded_sha = [&](std::size_t i,
                            const ManifestFile& file) -> std::optional<std::string_view> {
        if (record_paths_increase && i < record.files.size() && record.files[i].path == file.path) {
            return record.files[i].sha;
        }
        if (recorded.empty() && !record.files.empty()) {
            recorded.reserve(record.files.size());
            for (const StateFile& f : record.files) recorded.insert_or_assign(f.path, f.sha);
        }
        auto it = recorded.find(file.path);
        if (it == recorded.end()) return std::nullopt;
        return it->second;
    };
    std::unordered_multimap<std::string_view, const ManifestFile*> installed_files;
    auto installed_entries = [&](const ManifestFile& file) {
        if (installed_files.empty() && installed != nullptr) {
            installed_files.reserve(installed->files.size());
            for (const ManifestFile& f : installed->files) installed_files.emplace(f.path, &f);
        }
        return installed_files.equal_range(file.path);
    };
    const fs::path cache = cache_dir(game);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < target.files.size(); ++i) {
        const ManifestFile& file = target.files[i];
        std::optional<std::string_view> rec = recorded_sha(i, file);
        if (rec && sha_hex_equals(*rec, file.sha)) continue;
        if (is_file(cache / sha_hex(file.sha))) continue;
        auto [first, last] = installed_entries(file);
        if (first != last) {
            std::unordered_set<std::uint64_t> ids;
            for (auto it = first; it != last; ++it) {
                for (const ChunkRef& c : it->second->chunks) ids.insert(c.id);
            }
            for (const ChunkRef& c : file.chunks) {
                if (!ids.contains(c.id)) total += c.length;
            }
            continue;
        }
        total += file.size;
    }
    return total;
}

std::map<std::string, std::uint64_t> download_costs(const fs::path& game,
                                                    const std::vector<Channel>& channels,
                                                    const ManifestLoader& load) {
    return download_costs(game, channels, load, read_state(patch_target(game)));
}

std::map<std::string, std::uint64_t> download_costs(const fs::path& game,
                                                    const std::vector<Channel>& channels,
                                                    const ManifestLoader& load,
                                                    const State& record) {
    std::optional<UpdateManifest> installed;
    if (!record.version.empty()) {
        if (Result<UpdateManifest> m = load(record.version); m) installed = std::move(*m);
    }
    std::map<std::string, std::uint64_t> costs;
    for (const Channel& channel : channels) {
        // The installed version's manifest is loaded once, not again for its channel.
        if (installed && channel.version == record.version) {
            costs[channel.version] = download_cost(game, *installed, record, &*installed);
            continue;
        }
        Result<UpdateManifest> manifest = load(channel.version);
        if (!manifest) continue;
        costs[channel.version] =
            download_cost(game, *manifest, record, installed ? &*installed : nullptr);
    }
    return costs;
}

}  // namespace tevra::core
