/*
 * Gives a temp folder and file helpers that report trouble as GoogleTest failures instead of
 * throwing. A failed mkdtemp leaves path_ empty and the test goes on with a failure added; the
 * destructor then removes nothing. read_file answers empty for a file it cannot read.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace tevra::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tevra-test-XXXXXX").string();
    // Copied into a null-terminated buffer that mkdtemp can rewrite in place.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temp folder from " << pattern;
        // path_ stays empty, which the destructor checks.
        return;
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check so that a failed final flush also shows in the stream state.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << file;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as an empty text, with no failure.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tevra::test
