#include "app/runtime/data_folder.h"

#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/user_dirs.h"

namespace tevra::app {
namespace {

constexpr const char* kFolderName = "TevraLauncher";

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
    std::filesystem::path dir = data_dir();
    std::filesystem::path log = dir / "community.log";

    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(log, ec);
    if (!ec && size > kLogRotateBytes) {
        // Replaces an existing older generation; a failure (say, the old log held open
        // elsewhere) is tried again by the next call.
        std::filesystem::rename(log, dir / "community.log.old", ec);
    }

    auto since = clock.since_epoch();
    std::uint64_t seconds =
        since.count() < 0 ? 0
                          : static_cast<std::uint64_t>(
                                std::chrono::duration_cast<std::chrono::seconds>(since).count());
    std::string line = std::to_string(seconds);
    line += ' ';
    line += text;
    line += '\n';
    // One write of the whole line; an error is dropped, as the log must never stop its caller.
    (void)platform::append_to_file(log, line, 0600);
}

core::LogSink activity_log() {
    return [](std::string_view text) { append_log_line(text); };
}

void log_if_failed(std::string_view what, const Status& status) {
    if (!status) append_log_line(std::string(what) + ": " + status.error().message);
}

}  // namespace tevra::app
