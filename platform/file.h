// An owner of one open file, with the few operations the update engine needs: sequential and
// positioned reads and writes, length changes and flushing to disk. Errors come back as
// `std::error_code` holding the system's error (the core layer turns them into its "Disk: {}"
// texts). One `File` is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/unique_fd.h"

namespace tevra::platform {

class File {
public:
    File() = default;
    File(File&& other) noexcept = default;
    File& operator=(File&& other) noexcept = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file for reading.
    static File open_read(const std::filesystem::path& path, std::error_code& ec);
    // Opens (creating when missing, keeping its content) a file for reading and writing.
    static File open_read_write(const std::filesystem::path& path, std::error_code& ec);
    // Creates or empties a file for writing with the given permission bits.
    static File create(const std::filesystem::path& path, std::error_code& ec,
                       unsigned mode = 0644);

    bool is_open() const { return fd_.valid(); }

    // Reads up to `out.size()` bytes from the current position; 0 means the end of the file.
    std::size_t read(std::span<std::uint8_t> out, std::error_code& ec);
    // Reads up to `out.size()` bytes at `offset`, retrying short reads until the end of the file.
    std::size_t read_at(std::span<std::uint8_t> out, std::uint64_t offset, std::error_code& ec);
    // Writes all of `data` at `offset`.
    void write_at(std::span<const std::uint8_t> data, std::uint64_t offset, std::error_code& ec);
    // Writes all of `data` at the current position.
    void write(std::span<const std::uint8_t> data, std::error_code& ec);
    // Sets the file's length (cutting or extending with zeros).
    void resize(std::uint64_t length, std::error_code& ec);
    std::uint64_t size(std::error_code& ec) const;
    // Flushes the file's content to the disk.
    void sync(std::error_code& ec);
    // Starts sending the given bytes to the disk without waiting for them, so that a later sync
    // (of this file, or one that must wait for it) finds them written. Only a hint: nothing is
    // reported, and a system without it just waits longer at that sync.
    void start_writeback(std::uint64_t offset, std::uint64_t length);
    // Closes the file; a failure of the close itself is reported.
    void close(std::error_code& ec);

private:
    static File open_with(const std::filesystem::path& path, int flags, unsigned mode,
                          std::error_code& ec);
    explicit File(int fd) : fd_(fd) {}
    UniqueFd fd_;
};

}  // namespace tevra::platform
