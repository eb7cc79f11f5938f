// Files handed to the log upload: listed, read, emptied and removed only when they are regular
// files, without ever following a symbolic link (a link planted in a log folder must not make the
// launcher read, cut or delete the file it points to). Any thread; no shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace tevra::platform {

enum class EntryKind { Regular, Folder, Link, Other };

// One entry of a folder as the entry itself is (a link is a link, not what it points to).
struct FolderEntry {
    std::filesystem::path path;
    EntryKind kind = EntryKind::Other;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modified;
};

// The entries of `folder` in the order the system lists them; none when it cannot be listed.
// Entries whose metadata cannot be read are left out.
std::optional<std::vector<FolderEntry>> list_folder_no_follow(const std::filesystem::path& folder);

// The metadata of `path` itself (not of a link's target); none when it cannot be read.
std::optional<FolderEntry> entry_no_follow(const std::filesystem::path& path);

// The whole content of a regular file; refused for links and anything else, and for files over
// `cap` bytes.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t cap);

// A regular file opened for reading (the file itself, never a link's target) and read by ranges,
// so a big log costs only the bytes that are used, all from the one file that was opened even when
// its name is given to another meanwhile. Belongs to the thread that holds it.
class RegularFileReader {
public:
    static Result<RegularFileReader> open(const std::filesystem::path& path);

    // The size when it was opened; reads never go past it.
    std::uint64_t size() const { return size_; }
    // The bytes from `offset` up to `offset + length` (fewer when the file is shorter now).
    Result<std::string> read(std::uint64_t offset, std::uint64_t length) const;

private:
    RegularFileReader(UniqueFd fd, std::filesystem::path path, std::uint64_t size)
        : fd_(std::move(fd)), path_(std::move(path)), size_(size) {}

    UniqueFd fd_;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
};

// Cuts a regular file to length 0, but only while its size is still `expected_size` (text that
// arrived after it was read is never thrown away). Never creates a file; refused for links.
Status empty_regular_file(const std::filesystem::path& path, std::uint64_t expected_size);

// Removes `path` when it is a regular file; refused for links and anything else.
Status remove_regular_file(const std::filesystem::path& path);

}  // namespace tevra::platform
