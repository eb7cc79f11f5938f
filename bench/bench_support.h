// Helpers shared by the whole-process benchmarks: timing, a private work folder, random files
// and starting other programs (curl, openssl) with an argument list.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/result.h"

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tevra::Result;

inline double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Prints the reason to stderr and exits with status 1.
[[noreturn]] inline void die(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// Answers the value, or dies with "what: message".
template <typename T>
T must(Result<T> r, const char* what) {
    if (!r.ok()) die(std::string(what) + ": " + r.error().message);
    return std::move(r.value());
}

// Fills the file with xorshift64 output (shifts 13, 7, 17), one 1 MiB block at a time, so the same
// seed always gives the same bytes. seed | 1 keeps the state nonzero, since a zero state would
// stay zero. The last block is cut to the bytes that remain.
inline void write_random(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t s = seed | 1;
    while (bytes > 0) {
        for (auto& w : block) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            w = s;
        }
        std::uint64_t n = std::min<std::uint64_t>(bytes, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        bytes -= n;
    }
}

// A folder with a fresh name made by mkdtemp, removed with all its contents when the object goes
// away; removal errors are ignored.
struct Workdir {
    fs::path path;
    Workdir() {
        std::string pattern = (fs::temp_directory_path() / "tevra-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) die("mkdtemp failed");
        path = pattern;
    }
    ~Workdir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

inline int run_command(const std::vector<std::string>& args, rusage* usage = nullptr) {
    std::vector<char*> argv;
    // argv needs non-const char*, so the strings are copied and the copies keep those pointers
    // valid until the call ends.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        die("spawn failed");
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (usage) *usage = ru;
    // The child's exit code, or 1 when it did not exit normally, for instance after being killed
    // by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace bench
