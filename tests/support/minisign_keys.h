// Minisign key pairs and signatures for tests: made by the `minisign` program itself, and made
// here with OpenSSL so that tests can also build signatures minisign would never write.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::test {

// Runs a program from PATH with an argv list, its output discarded; answers its exit status
// (-1 when it could not be run or did not exit normally).
int run_program(const std::vector<std::string>& argv);

std::string base64_encode(std::string_view bytes);

// A key pair made by `minisign -G` in `folder` (without a password).
struct MinisignToolKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    // The updater's key form: base64 of the whole public-key file.
    std::string public_key_text;
};
MinisignToolKeys make_minisign_tool_keys(const std::filesystem::path& folder);

// Signs `file` with `minisign -S` (`legacy`: the "Ed" kind over the file itself, else the
// prehashed "ED" kind) and answers the text of the signature file.
std::string minisign_tool_sign(const MinisignToolKeys& keys, const std::filesystem::path& file,
                               bool legacy, const std::string& trusted_comment);

// An Ed25519 key pair made with OpenSSL, shaped as a minisign key.
class OpensslMinisignKey {
public:
    OpensslMinisignKey();

    std::string public_key_text() const;
    // A full signature file over `data`.
    std::string sign_file(std::string_view data, bool prehashed,
                          const std::string& trusted_comment = "timestamp:0") const;

    // Pieces for building odd signatures by hand.
    std::array<std::uint8_t, 64> sign_raw(std::string_view message) const;
    static std::string blake2b512(std::string_view data);
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 32> private_key{};
};

}  // namespace tevra::test
