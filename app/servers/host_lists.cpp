/*
 * Builds the ordered server lists from built-in, configured, learned and user-given bases and
 * hands each list to Reach as its measuring targets. Mirror bases are merged, de-duplicated,
 * registered as targets without the extra mirror, then ranked by Reach's last results, with the
 * extra mirror put back in front. Learned API hosts are guarded by learned_mutex_, since any
 * thread may replace them.
 */
#include "app/servers/host_lists.h"

#include <algorithm>
#include <unordered_set>

#include "app/runtime/version.h"
#include "base/unicode_text.h"

namespace tevra::app {

std::vector<std::string> split_host_list(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        // Each ';' ends a piece; with npos as the length the last piece takes the rest, so "a;
        // ;b;" gives a and b.
        std::size_t cut = text.find(';');
        std::string piece = base::trim_unicode_space(text.substr(0, cut));
        if (!piece.empty()) out.push_back(std::move(piece));
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

std::string dedupe_key(std::string_view entry) {
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    return base::ascii_lower(entry);
}

std::vector<std::string> dedupe_hosts(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& e : entries) {
        // insert reports false for a key already seen, so the first spelling of each key is the
        // one kept.
        if (seen.insert(dedupe_key(e)).second) out.push_back(e);
    }
    return out;
}

HostLists::HostLists(Reach& reach, std::vector<std::string> builtin_mirrors,
                     std::vector<std::string> builtin_api_hosts)
    : reach_(reach), builtin_mirrors_(std::move(builtin_mirrors)),
      builtin_api_hosts_(std::move(builtin_api_hosts)) {}

std::vector<std::string> HostLists::mirror_bases(std::string_view extra_mirror,
                                                 const std::vector<std::string>* config_mirrors) {
    // The extra mirror is trimmed here; the configuration's mirrors are taken as given.
    std::string extra = base::trim_unicode_space(extra_mirror);
    std::vector<std::string> all;
    if (!extra.empty()) all.push_back(extra);
    if (config_mirrors) all.insert(all.end(), config_mirrors->begin(), config_mirrors->end());
    for (const std::string& b : builtin_mirrors_) {
        std::string piece = base::trim_unicode_space(b);
        if (!piece.empty()) all.push_back(std::move(piece));
    }
    all = dedupe_hosts(all);

    // The extra mirror is the user's own choice: it always comes first and is never measured.
    std::vector<std::string> rest;
    for (std::string& b : all) {
        // Exact text suffices: the extra came first, so de-duplication already dropped every other
        // spelling with its key.
        if (extra.empty() || b != extra) rest.push_back(std::move(b));
    }
    // Targets are replaced before ranking, so a later background measurement covers exactly these
    // bases.
    reach_.set_reach_targets(ReachService::Mirrors, rest);
    std::vector<std::string> out;
    if (!extra.empty()) out.push_back(extra);
    // Bases never measured rank after the answering ones and before the failed ones.
    for (std::string& b : reach_.rank_hosts(ReachService::Mirrors, rest))
        out.push_back(std::move(b));
    return out;
}

core::MirrorSet HostLists::mirror_list(std::string_view extra_mirror,
                                       const core::LauncherConfig* config) {
    core::HttpAgent agent;
    agent.user_agent = std::string("TevraLauncher/") + launcher_version();
    return core::mirror_set_new(mirror_bases(extra_mirror, config ? &config->mirrors : nullptr),
                                std::move(agent));
}

std::vector<std::string> HostLists::api_host_list() const {
    std::vector<std::string> all;
    for (const std::string& h : builtin_api_hosts_) {
        std::string piece = base::trim_unicode_space(h);
        if (!piece.empty()) all.push_back(std::move(piece));
    }
    {
        std::lock_guard lock(learned_mutex_);
        all.insert(all.end(), learned_api_hosts_.begin(), learned_api_hosts_.end());
    }
    // A learned host that repeats a built-in one keeps the built-in spelling, since built-in hosts
    // come first.
    return dedupe_hosts(all);
}

void HostLists::set_learned_api_hosts(const std::vector<std::string>& hosts) {
    std::vector<std::string> kept;
    for (const std::string& h : hosts) {
        std::string t = base::trim_unicode_space(h);
        while (!t.empty() && t.back() == '/') t.pop_back();
        // Only hosts reached over TLS are learned from the configuration.
        if (t.rfind("https://", 0) == 0) kept.push_back(std::move(t));
    }
    {
        std::lock_guard lock(learned_mutex_);
        learned_api_hosts_ = std::move(kept);
    }
    // api_host_list takes learned_mutex_ itself, so it runs only after the lock above is released.
    reach_.set_reach_targets(ReachService::Api, api_host_list());
}

void mark_first_mirror_lost(Reach& reach, const std::vector<std::string>& bases,
                            std::string_view current_mirror, bool skip_if_current) {
    if (bases.empty()) return;
    const std::string& first = bases.front();
    // The set's current mirror is compared to the first base by exact text, not by dedupe_key.
    if (skip_if_current && current_mirror == first) return;
    reach.mark_host_lost(ReachService::Mirrors, first);
}

void mark_first_mirror_lost(Reach& reach, const core::MirrorSet& mirrors, bool skip_if_current) {
    mark_first_mirror_lost(reach, mirrors.bases, core::current_mirror_url(mirrors),
                           skip_if_current);
}

}  // namespace tevra::app
