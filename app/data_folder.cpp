/*
 * Finds the launcher's data folder and appends timestamped lines to its community log. `data_dir`
 * prefers the user's data home and falls back to a private temporary folder; on every call it
 * creates the folder with owner-only permissions. `append_log_line` serializes writers on one
 * process-wide mutex. Before writing, it renames a log grown past `kLogRotateBytes` to
 * `community.log.old`, then appends one line of the form "<unix seconds> <text>".
 */
#include "app/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/user_dirs.h"

namespace tevra::app {
namespace {

constexpr const char* kFolderName = "TevraLauncher";

// A function-local static, so the mutex is constructed on first use.
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::filesystem::path data_dir() {
    std::filesystem::path dir;
    if (auto base = platform::data_home()) {
        dir = *base / kFolderName;
    } else if (auto temp = platform::private_temp_dir()) {
        dir = *temp / kFolderName;
    } else {
        // No safe place exists; "/dev/null" is not a folder, so nothing can be created under it.
        return std::filesystem::path("/dev/null") / kFolderName;
    }
    // A failure is ignored: the first file operation inside then fails on its own.
    (void)platform::create_folders(dir, 0700);
    return dir;
}

void append_log_line(std::string_view text) { append_log_line(text, platform::system_clock()); }

void append_log_line(std::string_view text, const platform::Clock& clock) {
    std::lock_guard lock(log_mutex());
    // Called for each line, so a folder removed meanwhile is created again.
    std::filesystem::path dir = data_dir();
    std::filesystem::path log = dir / "community.log";

    struct stat st {};
    // Checked before writing, so the line that takes the file past the limit still lands in it,
    // and the next call renames it. On POSIX a rename replaces any earlier .old file, and a failed
    // rename leaves writing to go on into the same file.
    if (::stat(log.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kLogRotateBytes) {
        std::filesystem::path old = dir / "community.log.old";
        (void)std::rename(log.c_str(), old.c_str());
    }

    auto since = clock.since_epoch();
    // A time before the epoch is written as 0 seconds.
    std::uint64_t seconds =
        since.count() < 0
            ? 0
            : static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::seconds>(since).count());
    std::string line = std::to_string(seconds);
    line += ' ';
    line += text;
    line += '\n';

    // O_APPEND keeps every write at the end of the file even with other writers. A newly created
    // log is owner-only (0600).
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string_view rest = line;
    // Loops because one write may take only part of the line. An interrupted call is retried, and
    // any other error drops the rest.
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace tevra::app
