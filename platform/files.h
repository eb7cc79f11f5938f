// Whole-file reading and crash-safe whole-file writing, and private folder creation. Files the
// launcher rewrites whole (settings, cached configuration, install records, INI files) go through
// `write_file_atomically`, so a crash or a full disk leaves either the old or the new contents,
// never a mix. Any thread; no shared state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tevra::platform {

// The whole contents of `path` as bytes. Errors are Disk errors naming the file.
Result<std::string> read_file(const std::filesystem::path& path);

// A file's whole contents in memory of its own, given back when the object goes. The memory is
// asked of the kernel in large pages where it allows them: a freshly started program reading a
// file of megabytes (an install record of many thousand files) otherwise spends several times
// longer faulting in new 4 KiB pages than reading the file.
class FileContents {
public:
    FileContents() = default;
    FileContents(FileContents&& other) noexcept;
    FileContents& operator=(FileContents&& other) noexcept;
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;
    ~FileContents();

    std::string_view bytes() const { return {data_, size_}; }

private:
    friend Result<FileContents> read_file_contents(const std::filesystem::path& path);
    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes of the mapping at `data_`; 0 when none
};

// `read_file` into a `FileContents`: the same bytes and the same errors.
Result<FileContents> read_file_contents(const std::filesystem::path& path);

// Replaces `path` with `bytes`: writes a temporary file beside it (created with `mode`, narrowed by
// the umask), flushes it to disk, renames it over `path` and flushes the folder. On any failure
// the temporary file is removed and `path` keeps its old contents.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t mode = 0644);

// Copies the file `from` over `to` the same way: a temporary file beside `to`, flushed and then
// renamed, so `to` is never seen incomplete. On failure `to` is untouched and the temporary file
// removed.
Status copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                            mode_t mode = 0644);

// Whether `name` is the name of a temporary file made by the two functions above
// (".{name}.tmp-{12 hexadecimal digits}").
bool is_own_temp_file_name(std::string_view name);

// Deletes the temporary files of the two functions above that a killed process left directly in
// `folder`. Answers how many went; failures are skipped.
std::size_t remove_own_temp_files(const std::filesystem::path& folder);

// The entries of `folder` in name order (symbolic links as links). "cannot list <folder>: <why>"
// when it cannot be opened; a failure part way ends the list there, keeping what was read.
Result<std::vector<std::filesystem::directory_entry>> sorted_folder_entries(
    const std::filesystem::path& folder);

// Appends `bytes` to `path` with a single append-mode open (created with `mode` when missing), so
// writers in other processes never overwrite each other's text. The file is closed again.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes,
                      mode_t mode = 0600);

// Renames `from` to `to` unless `to` already exists (then an error and nothing changes).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `path` is a regular file (links followed); false for anything unreadable.
bool is_regular_file_at(const std::filesystem::path& path);

Status create_folders(const std::filesystem::path& path, mode_t mode = 0700);

// What tells one version of a file on disk from another: the file (device, inode), its size and
// its modification and change times to the nanosecond (times since 1970). A file replaced by
// rename or written to changes at least one of these.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_s = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_s = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed); nothing when it cannot be read.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
// The same for a path given as text: no path object is built, which counts when the metadata of
// tens of thousands of files is read in a row.
std::optional<FileIdentity> file_identity_of_text(const std::string& path);

// Ends the process at once with `code`: no destructors, no exit handlers, no flushing of C++
// streams (flush what must be seen first). For a state from which nothing can be saved.
[[noreturn]] void exit_immediately(int code);

}  // namespace tevra::platform
