/*
 * Wraps an OpenSSL Ed25519 key in a shared_ptr, so copies of a TestKeyPair share one key that the
 * last copy frees. Keys come from OpenSSL's generator or from a 32-byte seed. Signing uses the
 * one-shot EVP_DigestSign with no digest, and the key and signature texts are base64 from
 * base::encode_base64. write_signed_file puts the data and its signature text side by side, and
 * from_hex and to_hex convert fixed test vectors.
 */
#include "tests/support/test_keys.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>

#include "base/base64.h"

namespace tevra::test {
namespace {

// Frees a digest context when its unique_ptr goes.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Turns OpenSSL's null result into an exception and hands the key to EVP_PKEY_free through the
// shared_ptr.
std::shared_ptr<EVP_PKEY> owned(EVP_PKEY* key) {
    if (key == nullptr) throw std::runtime_error("OpenSSL could not make an Ed25519 key");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Makes no folders: the parent of path must already exist.
void write_file(const std::filesystem::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TestKeyPair TestKeyPair::generate() {
    return TestKeyPair(owned(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")));
}

TestKeyPair TestKeyPair::from_seed(const std::array<std::uint8_t, 32>& seed) {
    // The seed is the raw private key, so the same seed gives the same key pair in every run.
    return TestKeyPair(
        owned(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size())));
}

std::vector<std::uint8_t> TestKeyPair::public_key_bytes() const {
    std::vector<std::uint8_t> out(32);
    std::size_t len = out.size();
    // len goes in as the buffer size and comes back as the bytes written; anything but 32 is an
    // error.
    if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &len) != 1 || len != 32) {
        throw std::runtime_error("OpenSSL could not give the public key");
    }
    return out;
}

std::string TestKeyPair::public_key_text() const { return base::encode_base64(public_key_bytes()); }

std::vector<std::uint8_t> TestKeyPair::sign_bytes(std::string_view data) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> sig(64);
    std::size_t len = sig.size();
    // An empty input still passes a real pointer (to a zero byte) with length 0, so OpenSSL never
    // gets a null data pointer.
    static const unsigned char kNothing = 0;
    const auto* bytes =
        data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data());
    // No digest and one-shot EVP_DigestSign, as OpenSSL's Ed25519 signing takes them; a result
    // other than 64 bytes is an error.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, bytes, data.size()) != 1 || len != 64) {
        throw std::runtime_error("OpenSSL could not sign");
    }
    return sig;
}

std::string TestKeyPair::sign(std::string_view data) const {
    return base::encode_base64(sign_bytes(data));
}

void TestKeyPair::write_signed_file(const std::filesystem::path& path,
                                    std::string_view data) const {
    write_file(path, data);
    std::filesystem::path sig_path = path;
    // += appends to the file name, so "a/x.json" gives "a/x.json.sig" instead of replacing the
    // extension.
    sig_path += ".sig";
    write_file(sig_path, sign(data));
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    // Upper- and lower-case digits are both taken; anything else throws.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    // An odd length is refused before any byte is decoded.
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // High digit first: "3f" gives 3*16 + 15 = 63.
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    }
    return out;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        // High nibble first, lower case: 63 gives "3f".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace tevra::test
