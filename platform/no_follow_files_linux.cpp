/*
 * Implements the no-follow file operations with POSIX calls. Listing uses fstatat with
 * AT_SYMLINK_NOFOLLOW and lstat, so a link is reported as a link. Reading, opening a reader and
 * emptying all go through open_regular, which opens with O_NOFOLLOW and then checks the opened
 * descriptor with fstat. Because the descriptor is checked rather than the name, the kind and size
 * tested belong to the very file that is then read or cut. Removal checks the name with lstat and
 * then unlinks it. Failures become disk errors naming the action, the path and the system's error
 * text.
 */
#include "platform/no_follow_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/unique_fd.h"

namespace tevra::platform {
namespace {

// Builds texts such as "cannot open /logs/a.log: " followed by the system's description of `err`.
Error file_error(std::string_view what, const std::filesystem::path& path, int err) {
    return Error::disk(std::string(what) + " " + path.string() + ": " + system_error_text(err));
}

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

// The modification time arrives as seconds plus nanoseconds. Both are summed and then converted to
// the clock's own tick size, so 5 s and 250000000 ns give 5.25 s.
FolderEntry entry_of(const std::filesystem::path& path, const struct stat& st) {
    FolderEntry e;
    e.path = path;
    e.kind = kind_of(st.st_mode);
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return e;
}

using Fd = UniqueFd;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Opens `path` itself (O_NOFOLLOW) and checks that it is a regular file.
Result<int> open_regular(const std::filesystem::path& path, int flags, struct stat& st) {
    // O_NOFOLLOW makes open fail when the last path element is a link. O_NONBLOCK keeps open from
    // waiting on a FIFO, which the regular-file check below then turns away. O_CLOEXEC keeps the
    // descriptor out of programs this process starts.
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return file_error("cannot open", path, errno);
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, because close may overwrite it.
        int err = errno;
        ::close(fd);
        return file_error("cannot read the metadata of", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::disk("not a regular file: " + path.string());
    }
    return fd;
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder_no_follow(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::vector<FolderEntry> out;
    const int dfd = ::dirfd(dir.get());
    while (dirent* d = ::readdir(dir.get())) {
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // The name is looked up relative to the opened folder's own descriptor. An entry that
        // vanished since readdir listed it is skipped.
        if (::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back(entry_of(folder / std::string(name), st));
    }
    return out;
}

std::optional<FolderEntry> entry_no_follow(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return entry_of(path, st);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t cap) {
    struct stat st {};
    auto opened = open_regular(path, O_RDONLY, st);
    if (!opened) return opened.error();
    Fd fd(*opened);
    // The cap is checked against the size at open. The file may still grow, so the read loop
    // checks it again.
    if (static_cast<std::uint64_t>(st.st_size) > cap) {
        return Error::disk("too big to read: " + path.string());
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return file_error("cannot read", path, errno);
        }
        if (n == 0) break;
        // With a cap of 100 and 90 bytes already read, a further chunk of 20 refuses the whole
        // read rather than truncating it.
        if (out.size() + static_cast<std::size_t>(n) > cap) {
            return Error::disk("too big to read: " + path.string());
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

Result<RegularFileReader> RegularFileReader::open(const std::filesystem::path& path) {
    struct stat st {};
    auto opened = open_regular(path, O_RDONLY, st);
    if (!opened) return opened.error();
    return RegularFileReader(UniqueFd(*opened), path, static_cast<std::uint64_t>(st.st_size));
}

Result<std::string> RegularFileReader::read(std::uint64_t offset, std::uint64_t length) const {
    // An offset at or past the size at open gives an empty string, not an error. The length is
    // clipped to the remaining bytes: size 100, offset 90 and length 50 read 10 bytes.
    if (offset >= size_) return std::string();
    length = std::min(length, size_ - offset);
    std::string out(static_cast<std::size_t>(length), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        // pread takes its offset explicitly, so reads through a const reader never move a shared
        // file position.
        const ssize_t n = ::pread(fd_.get(), out.data() + got, out.size() - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return file_error("cannot read", path_, errno);
        }
        if (n == 0) break;  // cut short since it was opened
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

Status empty_regular_file(const std::filesystem::path& path, std::uint64_t expected_size) {
    struct stat st {};
    auto opened = open_regular(path, O_WRONLY, st);
    if (!opened) return opened.error();
    Fd fd(*opened);
    // The size is compared on the descriptor that ftruncate then cuts. A write that lands between
    // the caller's read and this open makes the sizes differ and is kept.
    if (static_cast<std::uint64_t>(st.st_size) != expected_size) {
        return Error::disk("changed since it was read: " + path.string());
    }
    if (::ftruncate(fd.get(), 0) != 0) return file_error("cannot empty", path, errno);
    return {};
}

Status remove_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    // lstat examines the name itself, so a link fails the regular-file check and is never removed.
    if (::lstat(path.c_str(), &st) != 0)
        return file_error("cannot read the metadata of", path, errno);
    if (!S_ISREG(st.st_mode)) return Error::disk("not a regular file: " + path.string());
    if (::unlink(path.c_str()) != 0) return file_error("cannot remove", path, errno);
    return {};
}

}  // namespace tevra::platform
