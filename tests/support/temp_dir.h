// Test helpers: the one temporary folder type (a fresh private folder removed with its contents at
// the end of the test), an environment variable changed for the length of a scope (to point HOME
// and the XDG folders at such a folder), and small helpers to write and read whole files.
// Any thread; each object belongs to the test that made it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view part) const { return path_ / part; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it when the scope ends.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Writes `bytes` to `path`, replacing it, its folders created (plain write, for setting up
// fixtures). Throws std::runtime_error when it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// The contents of `path`; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The contents of `path`, or an empty text when it cannot be read (for files that may be absent).
std::string read_text(const std::filesystem::path& path);

// Deterministic pseudo-random bytes (xorshift64) for fixtures.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint64_t seed);

}  // namespace tevra::test
