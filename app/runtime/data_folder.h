// The launcher's data folder (settings, cached configuration, news, the activity log) and the
// activity log `community.log` that every area appends to. Both functions may be called from any
// thread and never fail: errors are skipped silently, as a log must never stop its caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/background/job.h"
#include "platform/clock.h"

namespace tevra::app {

// The data folder: $XDG_DATA_HOME/TevraLauncher (default ~/.local/share/TevraLauncher), created
// with mode 0700 when missing. Without a home folder it is a private folder of this user in the
// temporary-files folder; when even that is taken by another user, a path that no file can be
// made in is returned, so the first file operation fails instead of writing where others could
// read. Worked out afresh on every call (the environment may change in tests).
std::filesystem::path data_dir();

// Log size above which the log is moved to "community.log.old" before the next line.
inline constexpr std::uintmax_t kLogRotateBytes = 262144;

// Appends "<seconds since 1970> <text>\n" to community.log in the data folder, first moving a log
// larger than 262144 bytes to community.log.old (replacing it). The text is written unchanged.
// Rotation and writing are serialised within the process, so concurrent callers lose no line.
void append_log_line(std::string_view text);
void append_log_line(std::string_view text, const platform::Clock& clock);

// `append_log_line` as the log of background work and thread entries (see core/background/job.h).
core::LogSink activity_log();

}  // namespace tevra::app
