// Test publisher program (tests and benchmarks only):
//   tevra-publish SEED_HEX FOLDER VERSION MIRROR_ROOT
// SEED_HEX is the 32-byte Ed25519 private seed in hexadecimal; the matching public key is
// printed, so the launcher under test can be given it.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/publisher/publisher.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tevra-publish SEED_HEX FOLDER VERSION MIRROR_ROOT\n");
        return 2;
    }
    std::string hex = argv[1];
    std::vector<std::uint8_t> seed;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        seed.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    auto key = tevra::tools::SigningKey::from_seed(seed);
    if (!key) {
        std::fprintf(stderr, "the seed must be 64 hexadecimal digits\n");
        return 2;
    }
    auto published = tevra::tools::publish_version(argv[2], argv[3], argv[4], key->signer());
    if (!published.ok()) {
        std::fprintf(stderr, "%s\n", published.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", key->public_key_text().c_str());
    return 0;
}
