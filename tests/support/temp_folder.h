// A fresh folder under the system's temp folder, removed with everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <string>

namespace tevra::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `file`, replacing it; fails the test on an error.
void write_file(const std::filesystem::path& file, const std::string& bytes);
// The whole file, or an empty text when it cannot be read.
std::string read_file(const std::filesystem::path& file);

}  // namespace tevra::test
