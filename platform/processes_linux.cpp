/*
 * Builds the process list from a /proc-like folder. snapshot walks the numbered folders, reads
 * each one's comm and cmdline, and takes the name from argv[0], falling back to comm. The other
 * queries read cmdline, maps or stat for one pid, plus the root's uptime. Every read is bounded by
 * read_small. A file that cannot be opened or read gives none instead of an error, so processes
 * that end during the walk drop out.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/processes.h"

#include "platform/unique_fd.h"

namespace tevra::platform {
namespace {

// At most this much of a process's `cmdline` is read: argv[0] is all that is wanted.
constexpr std::size_t kCmdlineLimit = 8192;

// Closes the directory stream on leaving scope. Copying is deleted so the stream is closed exactly
// once.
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
    // Reading stops at `limit` bytes even when more remain. A result exactly `limit` long may
    // therefore be cut, and callers who must know ask for one byte more.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    std::string out;
    char buf[4096];
    while (out.size() < limit) {
        // Each chunk is capped at what is left below the limit: with a limit of 8192 and 8000
        // bytes read, it asks for 192.
        ssize_t got = ::read(file.get(), buf, std::min(sizeof buf, limit - out.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

// Only names made entirely of digits that fit in 32 bits count: "self", "" and "4294967296" give
// none. v is at most 0xFFFFFFFF before each step, so v * 10 + 9 cannot overflow 64 bits.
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
    // "C:\games\DOW2.exe" gives "DOW2.exe" and "/usr/bin/wine" gives "wine". A text with no
    // separator is returned whole.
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
        // errno is cleared first, because readdir returns null both at the end of the folder and
        // on error.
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
        // cmdline separates arguments with NUL, so argv[0] ends at the first NUL. An empty or
        // unreadable cmdline falls back to comm.
        std::string argv0 = cmdline ? cmdline->substr(0, cmdline->find('\0')) : std::string();
        p.name = argv0.empty() ? p.comm : program_name_of_argv0(argv0);
        out.push_back(std::move(p));
    }
    // readdir lists entries in no set order; sorting gives the ascending ids the interface
    // promises.
    std::sort(out.begin(), out.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

std::optional<std::string> ProcFsProcessTable::command_line(std::uint32_t pid) const {
    // Reads one byte past the limit, so a longer command line is detected and refused rather than
    // silently cut.
    auto raw = read_small(root_ / std::to_string(pid) / "cmdline", kCmdlineLimit + 1);
    if (!raw || raw->empty() || raw->size() > kCmdlineLimit) return std::nullopt;
    // The NUL after the last argument is dropped so it does not become a trailing blank: "a\0b\0"
    // becomes "a b".
    if (raw->back() == '\0') raw->pop_back();
    for (char& c : *raw) {
        if (c == '\0') c = ' ';
    }
    return raw;
}

std::optional<std::vector<std::string>> ProcFsProcessTable::module_paths(std::uint32_t pid) const {
    // A large game maps many files; a few MiB of map is plenty and bounds the work.
    auto maps = read_small(root_ / std::to_string(pid) / "maps", 8u << 20);
    if (!maps) return std::nullopt;
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < maps->size()) {
        std::size_t end = maps->find('\n', at);
        if (end == std::string::npos) end = maps->size();
        std::string_view line(maps->data() + at, end - at);
        at = end + 1;
        // address perms offset dev inode path: the path begins at the first '/' after the inode.
        std::size_t slash = line.find('/');
        // Mappings whose line holds no '/', such as anonymous ones or [heap], are skipped.
        if (slash == std::string_view::npos) continue;
        std::string path(line.substr(slash));
        // A linear search keeps the first-seen order and lists each path once.
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
    }
    return out;
}

std::optional<std::chrono::milliseconds> ProcFsProcessTable::age(std::uint32_t pid) const {
    auto stat = read_small(root_ / std::to_string(pid) / "stat", 4096);
    auto uptime = read_small(root_ / "uptime", 256);
    if (!stat || !uptime) return std::nullopt;
    // The name in parentheses may hold blanks: the fields are counted after its last ')'.
    std::size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string rest = stat->substr(close + 1);
    // Field 22 (starttime, clock ticks after boot) is the 20th after the name.
    std::size_t pos = 0;
    std::string field;
    // Each pass skips blanks and takes one field, so after 20 passes `field` holds starttime. When
    // the line has fewer fields, `field` ends empty and is refused below.
    for (int i = 0; i < 20; ++i) {
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        std::size_t end = rest.find(' ', pos);
        if (end == std::string::npos) end = rest.size();
        field = rest.substr(pos, end - pos);
        pos = end;
    }
    char* tail = nullptr;
    errno = 0;
    unsigned long long ticks = std::strtoull(field.c_str(), &tail, 10);
    // tail must reach the end of the field, so a field with trailing text is refused.
    if (field.empty() || errno != 0 || *tail != '\0') return std::nullopt;
    double up = std::strtod(uptime->c_str(), &tail);
    if (tail == uptime->c_str()) return std::nullopt;
    long hz = ::sysconf(_SC_CLK_TCK);
    if (hz <= 0) return std::nullopt;
    // At 100 ticks per second, 250000 ticks means the process started 2500 s after boot. With an
    // uptime of 3000.5 s, the age is 500.5 s, or 500500 ms.
    double started = static_cast<double>(ticks) / static_cast<double>(hz);
    // A start that appears later than the uptime is clamped to an age of zero.
    double seconds = up > started ? up - started : 0.0;
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

}  // namespace tevra::platform
