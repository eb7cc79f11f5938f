#include "core/signing/signature.h"

#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/base64.h"

namespace tevra::core {
namespace {

// UTF-8 spellings of the Unicode White_Space characters.
constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",      // U+0085
    "\xC2\xA0",      // U+00A0
    "\xE1\x9A\x80",  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",  // U+2000..U+200A
    "\xE2\x80\xA8",  // U+2028
    "\xE2\x80\xA9",  // U+2029
    "\xE2\x80\xAF",  // U+202F
    "\xE2\x81\x9F",  // U+205F
    "\xE3\x80\x80",  // U+3000
};

std::size_t white_space_prefix(std::string_view text) {
    for (std::string_view ws : kWhiteSpace) {
        if (text.starts_with(ws)) return ws.size();
    }
    return 0;
}

std::size_t white_space_suffix(std::string_view text) {
    for (std::string_view ws : kWhiteSpace) {
        if (text.ends_with(ws)) return ws.size();
    }
    return 0;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    while (std::size_t n = white_space_prefix(text)) text.remove_prefix(n);
    while (std::size_t n = white_space_suffix(text)) text.remove_suffix(n);
    return text;
}

bool verify_signature(std::string_view public_key_text, std::span<const std::uint8_t> data,
                      std::string_view signature_text) {
    std::optional<std::vector<std::uint8_t>> key =
        base::decode_base64(trim_unicode_white_space(public_key_text));
    std::optional<std::vector<std::uint8_t>> sig =
        base::decode_base64(trim_unicode_white_space(signature_text));
    if (!key || !sig || key->size() != 32 || sig->size() != 64) return false;

    // OpenSSL's Ed25519 verifies as required here: S >= L refused, R compared as bytes with the
    // equation [S]B = R + [k]A without the cofactor, the key's y reduced mod p and small-order
    // keys accepted. The tests pin each of these decisions.
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // EVP_DigestVerify wants a non-null pointer even for zero bytes of data.
    static const std::uint8_t kNothing = 0;
    const std::uint8_t* bytes = data.empty() ? &kNothing : data.data();
    return EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), bytes, data.size()) == 1;
}

bool verify_signature(std::string_view public_key_text, std::string_view data,
                      std::string_view signature_text) {
    return verify_signature(public_key_text,
                            std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                            signature_text);
}

}  // namespace tevra::core
