/*
 * Implements SpawnProgramStarter with posix_spawnp. It checks the working folder, adds a change
 * into it as a spawn file action, and builds a null-terminated argument array that points into
 * argv's strings. The child is handed to reap_in_background. Failures come back as English text,
 * and a missing program is named in plain words.
 */
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/child_reaper.h"
#include "platform/program_start.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace tevra::platform {
namespace {

// Owns a spawn file-actions object.
class FileActions {
public:
    // ok_ records whether init succeeded, so the destructor destroys only an initialized object.
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

Status SpawnProgramStarter::start(const std::vector<std::string>& argv,
                                  const std::filesystem::path& working_dir) const {
    if (argv.empty() || argv.front().empty()) return Error::other("no program to start");
    // Checked first, so that "not found" below can only mean the program.
    std::error_code ec;
    if (!std::filesystem::is_directory(working_dir, ec)) {
        return Error::other("the folder " + working_dir.string() + " does not exist");
    }
    FileActions actions;
    if (!actions.ok()) return Error::other(system_error_text(ENOMEM));
    // The child changes into working_dir before exec. The call is a non-portable extension, as its
    // _np suffix marks, and returns an error code rather than setting errno.
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str())) {
        return Error::other(system_error_text(rc));
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which outlive the spawn. The trailing null ends the
    // list, as exec requires.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ)) {
        // The common case is a program that is not installed: said in words, not as errno text.
        if (rc == ENOENT) return Error::other(argv.front() + " was not found on this computer");
        return Error::other(argv.front() + ": " + system_error_text(rc));
    }
    // The child is not waited for here; the background reaper collects its exit so no zombie
    // remains.
    reap_in_background(pid);
    return {};
}

}  // namespace tevra::platform
