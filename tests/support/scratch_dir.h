// A fresh private folder under the system temp folder for one test, removed with its contents
// when the owner goes away. Also small helpers to write and read whole files in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::testing {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view part) const { return path_ / part; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::string read_file(const std::filesystem::path& path);

// Deterministic pseudo-random bytes (xorshift64) for fixtures.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint64_t seed);

}  // namespace tevra::testing
