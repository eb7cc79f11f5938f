/*
 * Starts xdg-open with the target as its only argument through posix_spawnp. Targets that are
 * empty, begin with '-' or hold control characters are refused first. The child is then left to
 * the background reaper.
 */
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/child_reaper.h"
#include "platform/opener.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace tevra::platform {

Status open_with_desktop(const std::string& target) {
    if (target.empty() || target[0] == '-') {
        return Error::other("cannot open \"" + target + "\"");
    }
    for (unsigned char c : target) {
        // Covers NUL, newline, tab, every other byte below 0x20, and DEL.
        if (c < 0x20 || c == 0x7F)
            return Error::other("cannot open a name with control characters");
    }
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for xdg-open and returns its error code directly rather than
    // setting errno.
    int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        return Error::other("could not start xdg-open: " + system_error_text(rc));
    }
    // The opener may live as long as the program it starts; reap it without waiting here.
    reap_in_background(pid);
    return {};
}

}  // namespace tevra::platform
