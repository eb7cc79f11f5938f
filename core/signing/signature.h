// Ed25519 check of signed inputs (launcher.json, update manifests, the relay list): a base64
// signature over the exact data bytes, tested against a base64 public key. Only yes or no; each
// caller decides what a "no" means. The key is the caller's (the run's endpoints hold the
// maker's). Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tevra::core {

// True only when `signature_text` (base64 of R || S, 64 bytes) is a valid pure Ed25519 signature
// of `data` under `public_key_text` (base64 of 32 bytes). Both texts may carry Unicode white space
// before and after them (a key kept with CR LF, a .sig file ending in a line break), never
// inside. S must be below the group order; the equation is checked without the cofactor.
bool verify_signature(std::string_view public_key_text, std::span<const std::uint8_t> data,
                      std::string_view signature_text);
bool verify_signature(std::string_view public_key_text, std::string_view data,
                      std::string_view signature_text);

// `text` without leading and trailing characters of the Unicode White_Space set.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace tevra::core
