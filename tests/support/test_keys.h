// Ed25519 key pairs made by tests, to sign launcher.json, manifests and relay lists the way the
// maker does. No private key of a release is ever used by tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace tevra::test {

class TestKeyPair {
public:
    // A fresh random key pair.
    static TestKeyPair generate();
    // The key pair of a 32-byte seed (RFC 8032's private key).
    static TestKeyPair from_seed(const std::array<std::uint8_t, 32>& seed);

    std::vector<std::uint8_t> public_key_bytes() const;
    // The 44-character base64 text of the public key (no line break).
    std::string public_key_text() const;

    // The 64-byte signature R || S of `data`.
    std::vector<std::uint8_t> sign_bytes(std::string_view data) const;
    // The 88-character base64 text of the signature of `data`, as a .sig file holds it.
    std::string sign(std::string_view data) const;

    // Writes `data` to `path` and its signature text to `path` + ".sig".
    void write_signed_file(const std::filesystem::path& path, std::string_view data) const;

private:
    explicit TestKeyPair(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

// Hex text of bytes and back (for fixed vectors).
std::vector<std::uint8_t> from_hex(std::string_view hex);
std::string to_hex(const std::vector<std::uint8_t>& bytes);

}  // namespace tevra::test
