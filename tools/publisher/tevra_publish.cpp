// Test publisher program (tests and benchmarks only):
//   tevra-publish SEED_HEX FOLDER VERSION MIRROR_ROOT
// SEED_HEX is the 32-byte Ed25519 private seed in hexadecimal; the matching public key is
// printed, so the launcher under test can be given it.
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "tools/publisher/publisher.h"

namespace {

std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tevra-publish SEED_HEX FOLDER VERSION MIRROR_ROOT\n");
        return 2;
    }
    auto seed = from_hex(argv[1]);
    if (seed.size() != 32) {
        std::fprintf(stderr, "the seed must be 64 hexadecimal digits\n");
        return 2;
    }
    std::shared_ptr<EVP_PKEY> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()),
        EVP_PKEY_free);
    if (!key) return 1;
    auto sign = [&](std::string_view data) {
        std::vector<std::uint8_t> sig(64);
        std::size_t len = sig.size();
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        static const unsigned char kNothing = 0;
        EVP_DigestSign(ctx.get(), sig.data(), &len,
                       data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data()),
                       data.size());
        return tevra::core::encode_base64(sig);
    };
    auto published = tevra::tools::publish_version(argv[2], argv[3], argv[4], sign);
    if (!published.ok()) {
        std::fprintf(stderr, "%s\n", published.error().message.c_str());
        return 1;
    }
    std::vector<std::uint8_t> pub(32);
    std::size_t len = pub.size();
    EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len);
    std::printf("%s\n", tevra::core::encode_base64(pub).c_str());
    return 0;
}
