/*
 * Holds the test helpers: a temp folder that is removed even when tests left parts of it
 * read-only, and an environment variable set for one scope with its earlier value put back. There
 * are also file helpers, where write_file and read_file throw on failure and read_text answers
 * empty instead, and the same xorshift64 fixture generator.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tevra::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tevra-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern in place.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Owner read, write and search rights are added to each real folder so remove_all can list
        // and delete its entries; links to folders are skipped so nothing outside the tree is
        // changed.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    // The iterator never visits the top folder itself, so its rights are opened here.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // Removal after the rights are opened; errors are dropped.
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // saved_ stays empty when the variable was unset, so the destructor unsets it again rather
    // than setting it to an empty text.
    if (const char* old = ::getenv(name_.c_str())) saved_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // A bare file name has no parent, so no folders are made for it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Failing to open also leaves the stream failed, so both cases throw here.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Unlike read_file, a missing or unreadable file gives an empty text without error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint64_t seed) {
    // Eight spare bytes hold the last whole-word copy when size is not a multiple of 8; resize
    // then trims them.
    std::vector<std::uint8_t> out(size + 8);
    std::uint64_t s = seed;
    for (std::size_t i = 0; i < size; i += 8) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        std::memcpy(out.data() + i, &s, 8);  // little-endian machine
    }
    out.resize(size);
    return out;
}

}  // namespace tevra::test
