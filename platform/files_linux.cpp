/*
 * Implements the whole-file helpers on POSIX calls. Reads loop over read() until end of file,
 * retrying on EINTR. read_file_contents reads into an anonymous mapping sized from fstat and grown
 * with mremap if the file grows. The two atomic writers share one sequence: a new temporary named
 * by temp_path_beside and opened with O_EXCL, write_all, fsync, close, rename over the target,
 * then fsync of the folder. Each failure before the rename unlinks the temporary. Errors carry the
 * action, the path and the system's text through disk_error.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/hex_text.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/unique_fd.h"

namespace tevra::platform {
namespace {

// Builds texts such as "cannot open /a/b: " followed by the system's description of `err`.
Error disk_error(std::string_view what, const std::filesystem::path& path, int err) {
    return Error::disk(std::string(what) + " " + path.string() + ": " + system_error_text(err));
}

using Fd = UniqueFd;

// Answers 0 when every byte went out, otherwise the errno of the failing write. A short write just
// moves the view forward.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// ".{name}.tmp-{12 hex digits}" beside the file, the form is_own_temp_file_name recognises.
std::filesystem::path temp_path_beside(const std::filesystem::path& folder,
                                       const std::filesystem::path& file) {
    // The leading dot hides the temporary. Six random bytes give the 12 hex digits, and the O_EXCL
    // open refuses a name that already exists.
    std::string name = ".";
    name += file.filename().string();
    name += ".tmp-";
    name += base::lower_hex(random_bytes(6));
    return folder / name;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return disk_error("cannot open", path, errno);
    std::string out;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return disk_error("cannot read", path, errno);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

FileContents::FileContents(FileContents&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileContents& FileContents::operator=(FileContents&& other) noexcept {
    if (this != &other) {
        // Releasing first unmaps this object's own memory before it takes over the other's.
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

FileContents::~FileContents() { release(); }

void FileContents::release() {
    // `mapped_` is 0 only for an empty or moved-from object, which owns nothing to unmap.
    if (mapped_ != 0) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

Result<FileContents> read_file_contents(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return disk_error("cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return disk_error("cannot read", path, errno);

    // Room for the size the file has now and one byte more, so that its end is seen without
    // growing the memory; files of half a large page or more get memory aligned to large pages
    // (one large page costs less to fault in than a few hundred small ones).
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The extra byte leaves room for the read that returns 0, so a file that does not grow never
    // needs a remap.
    const std::size_t want = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1;
    // With 4 KiB pages, a 1000-byte file wants 1001 bytes and gets one 4096-byte page. A 3 MiB
    // file wants more than 1 MiB, so it gets a 2 MiB unit, a capacity of 4 MiB and a slack of 2
    // MiB.
    const std::size_t unit = want > kLargePage / 2 ? kLargePage : page;
    std::size_t capacity = (want + unit - 1) / unit * unit;
    const std::size_t slack = unit == kLargePage ? kLargePage : 0;

    // The extra `slack` makes sure that a range of `capacity` bytes starting on a 2 MiB boundary
    // fits inside the mapping.
    void* raw = ::mmap(nullptr, capacity + slack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return disk_error("cannot read", path, errno);
    char* data = static_cast<char*>(raw);
    if (slack != 0) {
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        // Rounds up to the next 2 MiB boundary. The unused head before it and tail after
        // `capacity` are unmapped: a start 1 MiB past a boundary gives a 1 MiB head and a 1 MiB
        // tail.
        const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
        const std::size_t head = aligned - start;
        if (head != 0) ::munmap(raw, head);
        if (slack - head != 0) ::munmap(reinterpret_cast<char*>(aligned) + capacity, slack - head);
        data = reinterpret_cast<char*>(aligned);
        ::madvise(data, capacity, MADV_HUGEPAGE);  // a hint: without it, plain pages
    }
    FileContents out;
    out.data_ = data;
    out.mapped_ = capacity;

    while (true) {
        if (out.size_ == out.mapped_) {  // the file grew while being read
            // Doubling keeps the number of remaps small. MREMAP_MAYMOVE lets the kernel move the
            // memory, so `data_` is taken from the result. On failure, out's destructor unmaps
            // what is held.
            void* grown = ::mremap(out.data_, out.mapped_, out.mapped_ * 2, MREMAP_MAYMOVE);
            if (grown == MAP_FAILED) return disk_error("cannot read", path, errno);
            out.data_ = static_cast<char*>(grown);
            out.mapped_ *= 2;
        }
        ssize_t n = ::read(fd.get(), out.data_ + out.size_, out.mapped_ - out.size_);
        if (n < 0) {
            if (errno == EINTR) continue;
            return disk_error("cannot read", path, errno);
        }
        if (n == 0) break;
        out.size_ += static_cast<std::size_t>(n);
    }
    return out;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t mode) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent; "." puts the temporary and the folder flush in the
    // current folder.
    if (folder.empty()) folder = ".";
    const std::filesystem::path temp = temp_path_beside(folder, path);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) return disk_error("cannot create", temp, errno);
    // Closes before unlinking, and names the target in the error, not the temporary.
    auto fail = [&](std::string_view what, int err) {
        fd.close();
        ::unlink(temp.c_str());
        return disk_error(what, path, err);
    };
    if (int err = write_all(fd.get(), bytes)) return fail("cannot write", err);
    if (::fsync(fd.get()) != 0) return fail("cannot flush", errno);
    // close can report a delayed write error, so its result counts as much as fsync's.
    if (int err = fd.close()) return fail("cannot write", err);
    // rename replaces the target in one step, so readers see either the old file or the new one
    // whole.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace", errno);
    // Make the rename itself durable; a failure here leaves the new file in place, so only the
    // durability is uncertain and the write still counts as done.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

Status copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                            mode_t mode) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return disk_error("cannot open", from, errno);
    std::filesystem::path folder = to.parent_path();
    if (folder.empty()) folder = ".";
    const std::filesystem::path temp = temp_path_beside(folder, to);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) return disk_error("cannot create", temp, errno);
    // `which` lets read errors name the source and write errors name the target.
    auto fail = [&](std::string_view what, const std::filesystem::path& which, int err) {
        fd.close();
        ::unlink(temp.c_str());
        return disk_error(what, which, err);
    };
    // The copy goes in rounds through a 1 MiB buffer; each round is written whole before the next
    // read.
    std::unique_ptr<char[]> buffer(new char[1u << 20]);
    while (true) {
        ssize_t n = ::read(in.get(), buffer.get(), 1u << 20);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot read", from, errno);
        }
        if (n == 0) break;
        if (int err = write_all(fd.get(), {buffer.get(), static_cast<std::size_t>(n)})) {
            return fail("cannot write", to, err);
        }
    }
    if (::fsync(fd.get()) != 0) return fail("cannot flush", to, errno);
    if (int err = fd.close()) return fail("cannot write", to, err);
    if (::rename(temp.c_str(), to.c_str()) != 0) return fail("cannot replace", to, errno);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

bool is_own_temp_file_name(std::string_view name) {
    static constexpr std::string_view kMark = ".tmp-";
    // The shortest name accepted is a dot, one character, ".tmp-" and 12 digits, 19 in all, such
    // as ".a.tmp-0123456789ab".
    if (name.size() < 1 + 1 + kMark.size() + 12 || name.front() != '.') return false;
    const std::string_view hex = name.substr(name.size() - 12);
    if (name.substr(name.size() - 12 - kMark.size(), kMark.size()) != kMark) return false;
    for (char c : hex) {
        // Only lowercase hex digits are accepted.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::size_t remove_own_temp_files(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    // A failed step ends the walk; files already removed are still counted.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!is_own_temp_file_name(it->path().filename().string())) continue;
        std::error_code e;
        // Entries with such a name that are not regular files, such as folders, stay.
        if (!it->is_regular_file(e) || e) continue;
        if (std::filesystem::remove(it->path(), e)) ++removed;
    }
    return removed;
}

Result<std::vector<std::filesystem::directory_entry>> sorted_folder_entries(
    const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return Error::disk("cannot list " + folder.string() + ": " + ec.message());
    std::vector<std::filesystem::directory_entry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    // directory_entry compares by path, which within one folder is name order.
    std::sort(entries.begin(), entries.end());
    return entries;
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode));
    if (fd.get() < 0) return disk_error("cannot open", path, errno);
    if (int err = write_all(fd.get(), bytes)) return disk_error("cannot write", path, err);
    if (int err = fd.close()) return disk_error("cannot write", path, err);
    return {};
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_NOREPLACE makes the existence check and the rename one step, so no other process can
    // create `to` in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return disk_error("cannot rename", from, err);
    // The file system cannot rename without replacing: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return disk_error("cannot rename", from, errno);
    ::unlink(from.c_str());
    return {};
}

Status create_folders(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) return Error::disk("cannot create a folder with an empty name");
    std::filesystem::path current;
    // Walks the path part by part: "a/b/c" tries "a", then "a/b", then "a/b/c". A part that
    // already exists gives EEXIST and is passed over.
    for (const auto& part : path) {
        current /= part;
        if (::mkdir(current.c_str(), mode) == 0) continue;
        int err = errno;
        if (err != EEXIST) return disk_error("cannot create", current, err);
    }
    struct stat st {};
    // EEXIST also comes from a file of that name, so the final path is checked to be a folder.
    if (::stat(path.c_str(), &st) != 0) return disk_error("cannot create", path, errno);
    if (!S_ISDIR(st.st_mode)) return disk_error("cannot create", path, ENOTDIR);
    return {};
}

bool is_regular_file_at(const std::filesystem::path& path) {
    std::error_code ec;
    // On an error, the ec overload gives a status that is not a regular file, so unreadable paths
    // answer false.
    return std::filesystem::is_regular_file(std::filesystem::status(path, ec));
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    return file_identity_of_text(path.native());
}

std::optional<FileIdentity> file_identity_of_text(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link's identity is its target's.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        st.st_mtim.tv_sec,
                        st.st_mtim.tv_nsec,
                        st.st_ctim.tv_sec,
                        st.st_ctim.tv_nsec};
}

// _exit also skips the flushing of C stdio buffers.
void exit_immediately(int code) { ::_exit(code); }

}  // namespace tevra::platform
