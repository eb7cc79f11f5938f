/*
 * Makes minisign keys and signatures for tests two ways: by running the minisign tool, and by
 * building them with OpenSSL's Ed25519 and BLAKE2b-512. OpensslMinisignKey draws a key pair and a
 * random key id in its constructor; public_key_text and sign_file lay these into minisign's text
 * formats with base64. Failures are recorded as gtest failures rather than thrown, so a test goes
 * on with unfilled results.
 */
#include "tests/support/minisign_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>

#include "base/base64.h"
#include "tests/support/temp_dir.h"

// Passed to posix_spawnp, so spawned programs get this process's environment.
extern char** environ;

namespace tevra::test {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

std::string bytes_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

// Runs the program found on PATH with stdin, stdout and stderr on /dev/null; -1 when spawning or
// waiting fails or it ends other than by exit, else its exit status.
int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A wait interrupted by a signal is retried.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string base64_encode(std::string_view bytes) {
    return base::encode_base64(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

MinisignToolKeys make_minisign_tool_keys(const std::filesystem::path& folder) {
    MinisignToolKeys keys{folder / "minisign.pub", folder / "minisign.key", ""};
    const int rc = run_program({"minisign", "-G", "-W", "-f", "-p", keys.public_file.string(), "-s",
                                keys.secret_file.string()});
    EXPECT_EQ(rc, 0) << "minisign -G failed";
    // The whole .pub file, both lines, is base64 encoded once more, the form public_key_text()
    // builds.
    keys.public_key_text = base64_encode(read_text(keys.public_file));
    return keys;
}

std::string minisign_tool_sign(const MinisignToolKeys& keys, const std::filesystem::path& file,
                               bool legacy, const std::string& trusted_comment) {
    const std::string sig_file = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S"};
    // -l asks for the legacy signature over the message itself, the counterpart of sign_file with
    // prehashed false.
    if (legacy) argv.push_back("-l");
    for (const std::string& a :
         {std::string("-s"), keys.secret_file.string(), std::string("-x"), sig_file,
          std::string("-t"), trusted_comment, std::string("-m"), file.string()}) {
        argv.push_back(a);
    }
    EXPECT_EQ(run_program(argv), 0) << "minisign -S failed";
    return read_text(sig_file);
}

OpensslMinisignKey::OpensslMinisignKey() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        ADD_FAILURE() << "Ed25519 key generation failed";
        return;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw);
    // size carries the buffer capacity in and the written length out.
    std::size_t size = public_key.size();
    EVP_PKEY_get_raw_public_key(pkey.get(), public_key.data(), &size);
    size = private_key.size();
    EVP_PKEY_get_raw_private_key(pkey.get(), private_key.data(), &size);
    RAND_bytes(key_id.data(), static_cast<int>(key_id.size()));
}

std::string OpensslMinisignKey::public_key_text() const {
    // "Ed", 8 bytes of key id and the 32-byte public key make the 42 bytes of a public key file's
    // second line; the whole two-line file is then base64 encoded again.
    std::string raw = "Ed" + bytes_text(key_id.data(), 8) + bytes_text(public_key.data(), 32);
    const std::string file =
        "untrusted comment: minisign public key 0123456789ABCDEF\n" + base64_encode(raw) + "\n";
    return base64_encode(file);
}

std::array<std::uint8_t, 64> OpensslMinisignKey::sign_raw(std::string_view message) const {
    std::array<std::uint8_t, 64> sig{};
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, private_key.data(), private_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::size_t size = sig.size();
    // Ed25519 signs in one shot with no digest named; on failure sig stays all zero beside a test
    // failure.
    if (!pkey || !ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        ADD_FAILURE() << "Ed25519 signing failed";
    }
    return sig;
}

std::string OpensslMinisignKey::blake2b512(std::string_view data) {
    unsigned char out[64];
    unsigned int size = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
    EVP_MD_free(md);
    return bytes_text(out, size);
}

std::string OpensslMinisignKey::sign_file(std::string_view data, bool prehashed,
                                          const std::string& trusted_comment) const {
    // With prehashed, the 64-byte BLAKE2b-512 of data is signed and tagged "ED"; otherwise data
    // itself, tagged "Ed".
    const auto sig = prehashed ? sign_raw(blake2b512(data)) : sign_raw(data);
    const std::string sig_text = bytes_text(sig.data(), sig.size());
    // The global signature covers the 64 signature bytes followed by the trusted comment text.
    const auto global = sign_raw(sig_text + trusted_comment);
    const std::string line =
        std::string(prehashed ? "ED" : "Ed") + bytes_text(key_id.data(), 8) + sig_text;
    // Four lines: untrusted comment, base64 of tag, key id and signature (2 + 8 + 64 = 74 bytes),
    // trusted comment, base64 of the global signature.
    return "untrusted comment: signature from a test key\n" + base64_encode(line) +
           "\ntrusted comment: " + trusted_comment + "\n" +
           base64_encode(bytes_text(global.data(), global.size())) + "\n";
}

}  // namespace tevra::test
