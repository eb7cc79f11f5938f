// Verification of minisign signatures, the form in which launcher updates are signed.
//
// The updater's public key is kept as the base64 text of a two-line minisign public-key file
// ("untrusted comment: ..." and the base64 key line); a signature is the text of a four-line
// ".minisig" file. Both signature kinds are checked: "Ed" (Ed25519 over the file's bytes) and "ED"
// (Ed25519 over the file's BLAKE2b-512 hash), and always the global signature that binds the
// trusted comment to the file's signature. Pure functions over OpenSSL; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tevra::core {

struct MinisignPublicKey {
    // The 8-byte key id as stored in the key (minisign prints it little-endian as hexadecimal).
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed": the file itself.
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    // The text after "trusted comment: ", covered by `global_signature`.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Reads the updater's key text: white space around it is ignored; it must be the base64 of a
// minisign public-key file (an "untrusted comment: " line, then the key line of algorithm "Ed").
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view key_text);

// Reads the text of a ".minisig" file (line ends LF or CR LF).
Result<MinisignSignature> parse_minisign_signature(std::string_view signature_file);

// Checks `signature` over `data`: same key id, a valid file signature, a valid global signature.
Status verify_minisign(const MinisignPublicKey& key, std::span<const std::uint8_t> data,
                       const MinisignSignature& signature);

// The key id as minisign shows it: 16 uppercase hexadecimal digits.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace tevra::core
