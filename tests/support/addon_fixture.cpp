/*
 * Writes game files and install records for the add-on tests through the update engine's own path
 * mapping, stamping and state writer, and lists folders back as sorted relative paths. `record`
 * reads each file as it is at call time, so it has to run after the `place` calls whose files it
 * describes.
 */
#include "tests/support/addon_fixture.h"

#include <algorithm>

#include "core/update/cdc.h"
#include "tests/support/temp_dir.h"

namespace tevra::test {
namespace fs = std::filesystem;

void place(const fs::path& game, const std::string& relative, const std::string& bytes) {
    write_file(game / fs::path(relative), bytes);
}

void record(const core::InstallTarget& target, const std::vector<std::string>& paths,
            const std::string& version) {
    core::State state{version, "main", {}};
    for (const std::string& path : paths) {
        // Starts as a zero entry (size 0, time 0, sixty-four '0' digits) and stays so when the
        // path maps to no file on disk or the file has no stamp.
        core::StateFile entry{path, 0, 0, std::string(64, '0')};
        auto place_on_disk = core::target_file_path(target, path);
        if (place_on_disk) {
            if (auto stamp = core::file_stamp(*place_on_disk)) {
                entry.size = stamp->size;
                entry.mtime = stamp->mtime;
                const std::string bytes = read_file(*place_on_disk);
                entry.sha = core::sha_hex(core::sha256(
                    {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
            }
        }
        state.files.push_back(entry);
    }
    // Throws instead of returning a status, so a test cannot go on over a record that was not
    // written.
    if (!core::write_state(target, state).ok()) throw std::runtime_error("cannot write record");
}

std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    // An error from opening or stepping ends the walk with what was gathered so far; a missing
    // folder gives an empty list.
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file())
            out.push_back(it->path().lexically_relative(folder).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tevra::test
