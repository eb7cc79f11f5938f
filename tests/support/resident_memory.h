// A process's resident memory as tests measure it from outside (/proc), and the bounds on it in a
// build that may carry a sanitizer. Header only; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace tevra::test {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory back to catch late uses, so there the resident size says
// nothing of what a program keeps: no bound holds.
inline constexpr std::uint64_t kResidentScale = 0;
#elif defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps shadow memory beside every byte a program touches; a bound scaled by a
// few times still catches memory that grows without end.
inline constexpr std::uint64_t kResidentScale = 4;
#else
inline constexpr std::uint64_t kResidentScale = 1;
#endif

// A bound on resident memory as it holds in this build; 0 where none holds.
inline constexpr std::uint64_t resident_bound(std::uint64_t bound) {
    return bound * kResidentScale;
}

// A size line of /proc/PID/status ("VmRSS:" now, "VmHWM:" at the peak) in bytes; 0 when it
// cannot be read.
inline std::uint64_t status_bytes(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;  // kB
    }
    return 0;
}

}  // namespace tevra::test
