// The ordered lists of server base URLs: the download mirrors (the user's extra mirror, then the
// configuration's mirrors and the built-in ones, in reachability order) and the community-service
// API hosts (built-in, then those learned from the configuration). Keeps the reachability targets
// in step with these lists. Any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/servers/reach.h"
#include "core/config/launcher_config.h"
#include "core/update/net.h"

namespace tevra::app {

// Splits a ";"-separated list, trims each piece (Unicode white space) and keeps the non-empty
// ones.
std::vector<std::string> split_host_list(std::string_view text);

// The key two entries are compared by when a list is de-duplicated: trailing "/" removed, ASCII
// letters lowered.
std::string dedupe_key(std::string_view entry);
// Keeps the first of every group of entries with equal keys, in order, texts unchanged.
std::vector<std::string> dedupe_hosts(const std::vector<std::string>& entries);

class HostLists {
public:
    // `builtin_mirrors` and `builtin_api_hosts` are the built-in bases of the endpoints value;
    // each is trimmed and an empty one skipped.
    HostLists(Reach& reach, std::vector<std::string> builtin_mirrors,
              std::vector<std::string> builtin_api_hosts);

    // The mirror bases in the order downloads try them: the trimmed extra mirror first (never
    // measured), then the configuration's mirrors and the built-in ones, without duplicates, in
    // reachability order. Replaces the mirror reachability targets. `config_mirrors` is null when
    // no configuration is cached. The caller builds its mirror set from the answer.
    std::vector<std::string> mirror_bases(std::string_view extra_mirror,
                                          const std::vector<std::string>* config_mirrors);

    // The mirror set that downloads go through: `mirror_bases` for the extra mirror and the
    // configuration (none when no configuration is cached), the first base current, with the
    // launcher's user agent. Replaces the mirror reachability targets.
    core::MirrorSet mirror_list(std::string_view extra_mirror, const core::LauncherConfig* config);

    // The community-service hosts, unranked: built-in first, then learned, without duplicates.
    std::vector<std::string> api_host_list() const;

    // Replaces the learned hosts with the configuration's `https://` entries (trimmed, trailing
    // "/" removed) and makes the API reachability targets follow.
    void set_learned_api_hosts(const std::vector<std::string>& hosts);

    Reach& reach() { return reach_; }

private:
    Reach& reach_;
    const std::vector<std::string> builtin_mirrors_;
    const std::vector<std::string> builtin_api_hosts_;
    mutable std::mutex learned_mutex_;
    std::vector<std::string> learned_api_hosts_;
};

// Reports the first base of a mirror set as lost, unless `skip_if_current` is set and the set's
// current mirror is that first base. `bases` are the set's bases as it holds them.
void mark_first_mirror_lost(Reach& reach, const std::vector<std::string>& bases,
                            std::string_view current_mirror, bool skip_if_current);
void mark_first_mirror_lost(Reach& reach, const core::MirrorSet& mirrors, bool skip_if_current);

}  // namespace tevra::app
