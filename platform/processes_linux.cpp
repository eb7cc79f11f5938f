#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/processes.h"

namespace tevra::platform {
namespace {

// At most this much of a process's `cmdline` is read: argv[0] is all that is wanted.
constexpr std::size_t kCmdlineLimit = 8192;

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

struct Dir {
    DIR* dir;
    explicit Dir(DIR* d) : dir(d) {}
    ~Dir() {
        if (dir != nullptr) ::closedir(dir);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
};

// Up to `limit` bytes of a small file; none when it cannot be opened or read.
std::optional<std::string> read_small(const std::filesystem::path& path, std::size_t limit) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    while (out.size() < limit) {
        ssize_t got = ::read(file.fd, buf, std::min(sizeof buf, limit - out.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

std::optional<std::uint32_t> pid_of(const char* name) {
    if (name[0] == '\0') return std::nullopt;
    std::uint64_t v = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(*p - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string program_name_of_argv0(const std::string& argv0) {
    std::size_t cut = argv0.find_last_of("/\\");
    return cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
}

ProcFsProcessTable::ProcFsProcessTable(std::filesystem::path proc_root)
    : root_(std::move(proc_root)) {}

std::optional<std::vector<ProcessEntry>> ProcFsProcessTable::snapshot() const {
    Dir dir(::opendir(root_.c_str()));
    if (dir.dir == nullptr) return std::nullopt;
    std::vector<ProcessEntry> out;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(dir.dir);
        if (entry == nullptr) {
            if (errno != 0) return std::nullopt;
            break;
        }
        std::optional<std::uint32_t> pid = pid_of(entry->d_name);
        if (!pid) continue;
        std::filesystem::path folder = root_ / entry->d_name;
        std::optional<std::string> comm = read_small(folder / "comm", 256);
        std::optional<std::string> cmdline = read_small(folder / "cmdline", kCmdlineLimit);
        if (!comm && !cmdline) continue;  // gone, or not ours to read
        ProcessEntry p;
        p.pid = *pid;
        if (comm) {
            p.comm = std::move(*comm);
            if (!p.comm.empty() && p.comm.back() == '\n') p.comm.pop_back();
        }
        std::string argv0 = cmdline ? cmdline->substr(0, cmdline->find('\0')) : std::string();
        p.name = argv0.empty() ? p.comm : program_name_of_argv0(argv0);
        out.push_back(std::move(p));
    }
    std::sort(out.begin(), out.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

}  // namespace tevra::platform
