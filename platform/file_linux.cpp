/*
 * Implements File over a POSIX descriptor held in `fd_`. Each call clears `ec` first, so an
 * earlier error never survives a success, and on failure sets it from errno. Reads, writes and
 * length changes retry when a signal interrupts them (EINTR). All opening goes through open_with,
 * which adds O_CLOEXEC so that started programs do not inherit the file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file.h"

namespace tevra::platform {
namespace {

// Must run right after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

File File::open_with(const std::filesystem::path& path, int flags, unsigned mode,
                     std::error_code& ec) {
    ec.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = last_error();
        // A default File holds no descriptor, so is_open() also reports the failure.
        return File{};
    }
    return File{fd};
}

File File::open_read(const std::filesystem::path& path, std::error_code& ec) {
    return open_with(path, O_RDONLY, 0, ec);
}

File File::open_read_write(const std::filesystem::path& path, std::error_code& ec) {
    return open_with(path, O_RDWR | O_CREAT, 0644, ec);
}

File File::create(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, mode, ec);
}

std::size_t File::read(std::span<std::uint8_t> out, std::error_code& ec) {
    ec.clear();
    for (;;) {
        ssize_t got = ::read(fd_.get(), out.data(), out.size());
        // A single read: a short count is returned as it is, and 0 means end of file, or an empty
        // `out`.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        ec = last_error();
        return 0;
    }
}

std::size_t File::read_at(std::span<std::uint8_t> out, std::uint64_t offset, std::error_code& ec) {
    ec.clear();
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::pread(fd_.get(), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            // The bytes already read stay in `out`, and their count comes back with `ec` set.
            return done;
        }
        // End of file before `out` is full: the caller sees a count below out.size().
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void File::write_at(std::span<const std::uint8_t> data, std::uint64_t offset, std::error_code& ec) {
    ec.clear();
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = ::pwrite(fd_.get(), data.data() + done, data.size() - done,
                               static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            return;
        }
        // pwrite may take fewer bytes than asked; the next round continues at `offset + done`.
        done += static_cast<std::size_t>(put);
    }
}

void File::write(std::span<const std::uint8_t> data, std::error_code& ec) {
    ec.clear();
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = ::write(fd_.get(), data.data() + done, data.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            return;
        }
        // write advances the shared file position itself, so each round continues where the last
        // one stopped.
        done += static_cast<std::size_t>(put);
    }
}

void File::resize(std::uint64_t length, std::error_code& ec) {
    ec.clear();
    // ftruncate both cuts and extends; the bytes it adds read as zeros.
    while (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
        if (errno == EINTR) continue;
        ec = last_error();
        return;
    }
}

std::uint64_t File::size(std::error_code& ec) const {
    ec.clear();
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
        ec = last_error();
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

void File::sync(std::error_code& ec) {
    ec.clear();
    if (::fsync(fd_.get()) != 0) ec = last_error();
}

void File::start_writeback(std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;  // would mean "to the end of the file"
    (void)::sync_file_range(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

void File::close(std::error_code& ec) {
    ec.clear();
    if (!fd_.valid()) return;
    // An interrupted close counts as done: on Linux the descriptor is released even then.
    if (int err = fd_.close(); err != 0 && err != EINTR) ec = {err, std::system_category()};
}

}  // namespace tevra::platform
