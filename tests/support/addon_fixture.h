// Game-folder fixtures for the add-on tests: files placed at relative paths and install records
// that list them with their real size, time and digest, as the update engine would have written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/update/state.h"

namespace tevra::test {

// Writes `bytes` at `game/relative` ('/'-separated), folders created.
void place(const std::filesystem::path& game, const std::string& relative,
           const std::string& bytes);
// Writes the record of `target` listing `paths` (manifest paths: mapped for the vanilla targets)
// with the stamps and digests of the files as they are now; a missing file gets a zero entry.
void record(const core::InstallTarget& target, const std::vector<std::string>& paths,
            const std::string& version = "1");
// Every regular file below `folder`, as sorted '/'-separated relative paths.
std::vector<std::string> tree(const std::filesystem::path& folder);

}  // namespace tevra::test
