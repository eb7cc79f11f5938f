#include "core/update/installed_version.h"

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
                              const ManifestLoader& load, std::atomic<bool>& update_running) {
    return adopt_unrecorded_install(game, channels, load, update_running,
                                    read_state(patch_target(game)))
        .has_value();
}

std::optional<State> adopt_unrecorded_install(const fs::path& game,
                                              const std::vector<Channel>& channels,
                                              const ManifestLoader& load,
                                              std::atomic<bool>& update_running,
                                              const State& record) {
    const InstallTarget target = patch_target(game);
    if (!record.files.empty() || !is_file(game / fs::path(kModMarkerFile)) ||
        update_running.load()) {
        return std::nullopt;
    }
    for (const Channel* channel : adoption_order(channels)) {
        Result<UpdateManifest> manifest = load(channel->version);
        if (!manifest) continue;
        bool idle = false;
        if (!update_running.compare_exchange_strong(idle, true)) return std::nullopt;
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag.store(false); }
        } release{update_running};
        // A job may have written the record since the first look.
        const State now = read_state(target);
        if (!now.files.empty()) return std::nullopt;
        if (std::optional<State> adopted = adopt_existing_files(target, *manifest, channel->id, now)) {
            return adopted;
        }
    }
    return std::nullopt;
}

std::uint64_t download_cost(const fs::path& game, const UpdateManifest& target, const State& record,
                            const UpdateManifest* installed) {
    std::unordered_map<std::string, const std::string*> recorded;
    for (const StateFile& f : record.files) recorded[f.path] = &f.sha;
    std::unordered_map<std::string, std::unordered_set<std::uint64_t>> installed_chunks;
    if (installed != nullptr) {
        for (const ManifestFile& f : installed->files) {
            auto& ids = installed_chunks[f.path];
            for (const ChunkRef& c : f.chunks) ids.insert(c.id);
        }
    }
    const fs::path cache = cache_dir(game);
    std::uint64_t total = 0;
    for (const ManifestFile& file : target.files) {
        std::string hex = sha_hex(file.sha);
        auto rec = recorded.find(file.path);
        if (rec != recorded.end() && *rec->second == hex) continue;
        if (is_file(cache / hex)) continue;
        auto old = installed_chunks.find(file.path);
        if (old != installed_chunks.end()) {
            for (const ChunkRef& c : file.chunks) {
                if (!old->second.contains(c.id)) total += c.length;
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
                                                    const ManifestLoader& load, const State& record) {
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
