/*
 * Parses minisign public key and signature files and checks a file against them with OpenSSL's
 * Ed25519. A caller parses the key and the signature first, then passes both to verify_minisign.
 * It checks the key ID, then the file signature (over the file's BLAKE2b-512 hash when prehashed),
 * then the global signature over the signature bytes followed by the trusted comment. Every
 * failure comes back as an Error whose message names which check failed.
 */
#include "core/signing/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "base/base64.h"

namespace tevra::core {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct MdFree {
    void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};

// Strips space, tab, CR and LF from both ends; all-blank input gives an empty view.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}

// Lines split at LF, each without a trailing CR; a final empty line (after the last LF) is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (end == std::string_view::npos) {
            if (!line.empty()) lines.push_back(line);
            break;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Any OpenSSL failure, such as a key that cannot be built or a missing context, counts the same as
// a signature that does not verify. Ed25519 takes no digest, hence the null digest in the init and
// the one-shot verify.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 64>& signature) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
    // The digest is fetched by name, so an OpenSSL without BLAKE2b-512 gives none here, and
    // verify_minisign reports that separately.
    std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
    if (!md) return std::nullopt;
    std::array<std::uint8_t, 64> out{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md.get(), nullptr) != 1 ||
        size != out.size()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view key_text) {
    const Error bad = Error::other("the updater's public key is not a minisign public key");
    // The key text is base64 of the whole two-line key file, itself holding a base64 line. The
    // outer layer is trimmed and decoded first.
    auto file = base::decode_base64(trim(key_text));
    if (!file) return bad;
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    const auto lines = split_lines(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return bad;
    auto raw = base::decode_base64(lines[1]);
    // 42 bytes: the two algorithm bytes "Ed", then an 8-byte key ID at offset 2, then the 32-byte
    // key at offset 10.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return bad;
    MinisignPublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view signature_file) {
    const Error bad = Error::other("the update's signature is not a minisign signature");
    const auto lines = split_lines(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return bad;
    }
    auto raw = base::decode_base64(lines[1]);
    auto global = base::decode_base64(lines[3]);
    // 74 bytes = 2 algorithm bytes + 8 key ID + 64 signature; the global signature is exactly 64
    // bytes.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) return bad;
    MinisignSignature sig;
    if ((*raw)[0] != 'E') return bad;
    // "ED" marks a signature over the file's hash and "Ed" one over the file itself. Another
    // second byte gets its own unknown-algorithm error, while a first byte other than 'E' gets the
    // generic one.
    if ((*raw)[1] == 'D') {
        sig.prehashed = true;
    } else if ((*raw)[1] != 'd') {
        return Error::other("the update's signature uses an unknown algorithm");
    }
    std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
    // Kept as written after the prefix, not trimmed; split_lines has already removed a trailing
    // CR.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global->begin(), 64, sig.global_signature.begin());
    return sig;
}

Status verify_minisign(const MinisignPublicKey& key, std::span<const std::uint8_t> data,
                       const MinisignSignature& signature) {
    // The key ID is compared first, so a file signed with another key gets a message naming both
    // IDs rather than a bare mismatch.
    if (signature.key_id != key.key_id) {
        return Error::other("the update is signed with another key (key ID " +
                            minisign_key_id_text(signature.key_id) + ", expected " +
                            minisign_key_id_text(key.key_id) + ")");
    }
    bool file_ok = false;
    if (signature.prehashed) {
        auto hash = blake2b512(data);
        if (!hash) return Error::other("BLAKE2b-512 is not available in this OpenSSL");
        file_ok = ed25519_verify(key.key, *hash, signature.signature);
    } else {
        file_ok = ed25519_verify(key.key, data, signature.signature);
    }
    if (!file_ok) return Error::other("the update's signature does not match the downloaded file");

    // The global signature covers the 64 file-signature bytes followed by the trusted comment's
    // bytes, so the comment cannot be altered without this check failing.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (!ed25519_verify(key.key, global_message, signature.global_signature)) {
        return Error::other("the update signature's trusted comment does not verify");
    }
    return {};
}

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes go out last first, in uppercase hex: key ID {0x12, 0x34, 0, 0, 0, 0, 0, 0xAB} prints
    // "AB00000000003412".
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        out.push_back(kHex[*it >> 4]);
        out.push_back(kHex[*it & 0xF]);
    }
    return out;
}

}  // namespace tevra::core
