/*
 * Makes a unique private folder with mkdtemp under the system temp folder and removes its whole
 * tree in the destructor. Beside it sit helpers that write and read whole files and a seeded
 * xorshift64 generator of fixture bytes.
 */
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tevra::testing {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tevra-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside pattern's own buffer, so pattern then holds the name of
    // the folder it made.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload, so a failed removal never throws out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint64_t seed) {
    // Eight spare bytes let the last 8-byte copy run past size: for size 10 the copies land at 0
    // and 8, the second ending at byte 15 of 18, and resize trims to 10.
    std::vector<std::uint8_t> out(size + 8);
    std::uint64_t s = seed;
    for (std::size_t i = 0; i < size; i += 8) {
        // A seed of 0 stays 0 through these shifts and gives all-zero bytes.
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        std::memcpy(out.data() + i, &s, 8);  // little-endian machine
    }
    out.resize(size);
    return out;
}

}  // namespace tevra::testing
