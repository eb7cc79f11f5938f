/*
 * Writes a desktop entry for a URL scheme and makes xdg-mime set it as the default handler.
 * desktop_exec_line builds the Exec value, which register_url_scheme_handler puts into the entry
 * and writes atomically into the applications folder. xdg-mime is spawned only after that, since
 * it names the entry by its id. The helper's stdout and stderr go to /dev/null, and its end is
 * checked every 10 ms against a five-second limit.
 */
#include "platform/url_scheme.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/unique_fd.h"
#include "platform/user_dirs.h"

extern char** environ;

namespace tevra::platform {
namespace {

constexpr std::chrono::seconds kHelperTimeLimit{5};

}  // namespace

// Example: /opt/a$b/x becomes "/opt/a\\$b/x" %u. The first pass escapes $ with one backslash, and
// the second pass doubles that backslash.
Result<std::string> desktop_exec_line(const std::filesystem::path& program) {
    // Inside the quotes ", `, $ and \ are escaped with a backslash; then, as for every string
    // value of the file, each backslash is written twice.
    std::string quoted = "\"";
    for (char c : program.native()) {
        auto b = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass, so UTF-8 paths are kept as they are; only C0 controls and
        // DEL are refused.
        if (b < 0x20 || b == 0x7f)
            return Error::other("the program path holds a control character");
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        // This pass sees only the quoted text, to which the first pass adds no %. Each % of the
        // path becomes %%, and the %u appended afterwards stays single.
        if (c == '%') value += '%';  // a literal % is written %%
        value += c;
    }
    return value + " %u";
}

Status register_url_scheme_handler(const std::string& scheme, const std::filesystem::path& program,
                                   const std::string& desktop_id, const std::string& app_name) {
    auto exec = desktop_exec_line(program);
    if (!exec) return exec.error();
    auto data = data_home();
    if (!data) return Error::other("no home folder");
    std::filesystem::path folder = *data / "applications";
    if (auto made = create_folders(folder, 0755); !made) return made.error();
    // app_name and scheme go into the entry unchanged, so the caller must keep them free of
    // newlines, which would start new keys.
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + app_name + "\nExec=" + *exec +
                        "\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + scheme +
                        ";\n";
    if (auto written = write_file_atomically(folder / desktop_id, entry, 0644); !written) {
        return written.error();
    }

    std::string program_name = "xdg-mime";
    std::string verb = "default";
    std::string id = desktop_id;
    std::string mime = "x-scheme-handler/" + scheme;
    // posix_spawnp takes non-const char*, so the arguments live in local strings whose buffers
    // stay valid through the spawn; the list ends with nullptr.
    std::vector<char*> argv{program_name.data(), verb.data(), id.data(), mime.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for xdg-mime and returns its error number instead of setting
    // errno, hence system_error_text(rc).
    int rc = ::posix_spawnp(&pid, program_name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error::other("could not start xdg-mime: " + system_error_text(rc));
    // The registration runs while the program starts up: a helper that hangs is killed rather
    // than waited for.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kHelperTimeLimit;
    for (;;) {
        // With WNOHANG, waitpid returns 0 while the helper still runs, and EINTR simply retries.
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR)
            return Error::other("xdg-mime: " + system_error_text(errno));
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // After SIGKILL the child is reaped with a blocking wait, so no zombie is left behind.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return Error::other("xdg-mime default did not end within " +
                                std::to_string(kHelperTimeLimit.count()) + " seconds");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A helper ended by a signal, or one exiting with a non-zero status, counts as a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Error::other("xdg-mime default failed with status " +
                            std::to_string(WEXITSTATUS(status)));
    }
    return {};
}

}  // namespace tevra::platform
