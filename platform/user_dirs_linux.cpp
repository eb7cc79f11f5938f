/*
 * Finds the per-user folders on Linux from environment variables, the password database and the
 * user-dirs.dirs file, and makes a private temporary folder. No public function keeps state, and
 * each reads the environment on every call. absolute_env is the shared filter that drops unset or
 * relative values, so a relative $HOME falls through to the password entry and a relative
 * $XDG_DATA_HOME to ~/.local/share. documents_dir chains home_dir, the config folder and
 * user_dirs_entry, and takes the first answer it finds. private_temp_dir creates, checks and
 * tightens its folder in that order, and stops with an error at the first step that fails.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/user_dirs.h"

#include "platform/unique_fd.h"

namespace tevra::platform {
namespace {

// An environment variable holding an absolute path; relative values are ignored, as the XDG
// rules require.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Checking only the first byte is enough for the XDG rule: an empty value has '\0' there and
    // is refused, like an unset one.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// The value of `key` in a user-dirs.dirs file: KEY="$HOME/sub" or KEY="/abs", with backslash
// escapes. Anything else is ignored.
std::optional<std::filesystem::path> user_dirs_entry(const std::filesystem::path& file,
                                                     std::string_view key,
                                                     const std::filesystem::path& home) {
    // A missing or unreadable file gives nullopt, so the caller falls back to ~/Documents.
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::optional<std::filesystem::path> found;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        // The key must start where the indentation ends; a longer name such as XDG_DOCUMENTS_DIRX
        // is refused two steps later, because the next character is then not '='.
        if (line.compare(i, key.size(), key) != 0) continue;
        i += key.size();
        i = line.find_first_not_of(" \t", i);
        if (i == std::string::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line[i] != '"') continue;
        ++i;
        std::string value;
        bool closed = false;
        for (; i < line.size(); ++i) {
            // A backslash copies the next character as it stands, so \" puts a quote into the
            // value without closing it; a lone backslash at the end of the line is kept as
            // written.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        // A value with no closing quote is dropped, and an earlier valid line stays the answer.
        if (!closed) continue;
        static constexpr std::string_view kHome = "$HOME";
        // $HOME counts only as a whole word: "$HOME" and "$HOME/Docs" are expanded, while "$HOMEX"
        // matches neither branch and is ignored.
        if (value.compare(0, kHome.size(), kHome) == 0 &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            std::string rest = value.substr(kHome.size());
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            found = rest.empty() ? home : home / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = std::filesystem::path(value);
        }
        // The last valid line wins, as with the shell that this file is written for.
    }
    return found;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    // sysconf answers -1 when the system sets no limit; the buffer is then 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // Any failure of the lookup, a missing entry, or a home entry that is not absolute gives
    // nullopt, so callers never build on a relative path.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(result->pw_dir);
}

std::optional<std::filesystem::path> data_home() {
    if (auto dir = absolute_env("XDG_DATA_HOME")) return dir;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

std::optional<std::filesystem::path> documents_dir() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    // The config folder follows the same absolute-only rule as the other XDG variables.
    std::filesystem::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    if (auto dir = user_dirs_entry(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR", *home)) {
        return dir;
    }
    return *home / "Documents";
}

std::optional<std::filesystem::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

Result<std::filesystem::path> private_temp_dir() {
    std::filesystem::path base = absolute_env("TMPDIR").value_or("/tmp");
    // The user id makes the name differ between users of one machine, for example /tmp/tevra-1000
    // for uid 1000.
    std::filesystem::path dir = base / ("tevra-" + std::to_string(::getuid()));
    // EEXIST is accepted because the folder is normally left from an earlier run; whatever holds
    // the name is checked next.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error::disk("cannot create " + dir.string() + ": " + system_error_text(errno));
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this name is seen as a link, fails
    // S_ISDIR below and is refused.
    if (::lstat(dir.c_str(), &st) != 0) {
        return Error::disk("cannot read " + dir.string() + ": " + system_error_text(errno));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return Error::disk("the temporary folder " + dir.string() +
                           " belongs to another user; not using it");
    }
    // Ours but open to others (made by hand, say): close it before anything goes in.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        return Error::disk("cannot make " + dir.string() + " private: " + system_error_text(errno));
    }
    return dir;
}

}  // namespace tevra::platform
