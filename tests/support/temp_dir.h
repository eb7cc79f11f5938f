// Test helpers: a temporary folder removed at the end of the test, and an environment variable
// changed for the length of a scope (to point HOME and the XDG folders at such a folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tevra::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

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

// Writes `bytes` to `path`, replacing it (plain write, for setting up fixtures).
void write_text(const std::filesystem::path& path, const std::string& bytes);
// The contents of `path`, or an empty text when it cannot be read.
std::string read_text(const std::filesystem::path& path);

}  // namespace tevra::test
