/*
 * Checks the parsing of minisign public keys and signature files, and verify_minisign. Some
 * signatures come from the minisign program; others are built with OpenSSL for cases the tool does
 * not produce. verify_text runs parsing and verification in order and returns the first error, so
 * each refusal test can check which step refused and with which message. Malformed keys and
 * signature files are also fed to the parsers on their own.
 */
#include "core/signing/minisign.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/temp_dir.h"

namespace tevra::core {
namespace {

using test::base64_encode;

// A byte view over the string's own storage. It stays valid only while the string lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Parses the key, then the signature, then verifies. A parse failure returns before verification
// is tried.
Status verify_text(const std::string& key_text, std::string_view data,
                   const std::string& sig_file) {
    auto key = parse_minisign_public_key(key_text);
    if (!key) return key.error();
    auto sig = parse_minisign_signature(sig_file);
    if (!sig) return sig.error();
    return verify_minisign(*key, bytes_of(data), *sig);
}

// Signatures written by the minisign program itself, both kinds.
class MinisignToolTest : public ::testing::Test {
protected:
    // Folders a and b each get a key pair made by the minisign program, so keys and other are two
    // different keys. The payload is then written to setup.bin for signing.
    void SetUp() override {
        std::filesystem::create_directory(dir / "a");
        std::filesystem::create_directory(dir / "b");
        keys = test::make_minisign_tool_keys(dir / "a");
        other = test::make_minisign_tool_keys(dir / "b");
        test::write_file(file, payload);
    }
    test::TempDir dir;
    test::MinisignToolKeys keys;
    test::MinisignToolKeys other;
    std::filesystem::path file = dir / "setup.bin";
    // The explicit length 17 keeps the embedded NUL and the CR LF, followed by 5000 x bytes.
    std::string payload = std::string("installer\0bytes\r\n", 17) + std::string(5000, 'x');
};

TEST_F(MinisignToolTest, KeyTextIsTheBase64OfTheTwoLineFile) {
    // A leading space and a trailing CR LF around the key text are accepted.
    auto key = parse_minisign_public_key(" " + keys.public_key_text + "\r\n");
    ASSERT_TRUE(key.ok()) << key.error().message;
    // minisign names the key id in the file's comment (without leading zeros).
    std::string id = minisign_key_id_text(key->key_id);
    // Strips leading zeros but keeps at least one digit: 00ab becomes ab, and 0000 becomes 0
    // because npos is clamped to size - 1.
    id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
    EXPECT_NE(test::read_text(keys.public_file).find("minisign public key " + id + "\n"),
              std::string::npos);
}

TEST_F(MinisignToolTest, BothKindsVerifyAndRefuseATamperedFile) {
    // legacy false asks the tool for a prehashed signature, which parsed->prehashed then confirms.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string sig = test::minisign_tool_sign(keys, file, legacy, "version 9.9.9");
        auto parsed = parse_minisign_signature(sig);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "version 9.9.9");
        EXPECT_TRUE(verify_text(keys.public_key_text, payload, sig).ok());

        std::string tampered = payload;
        // Flipping one bit of one byte must fail verification, and so must appending a byte.
        tampered[3] ^= 1;
        auto refused = verify_text(keys.public_key_text, tampered, sig);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message,
                  "the update's signature does not match the downloaded file");
        EXPECT_FALSE(verify_text(keys.public_key_text, payload + "x", sig).ok());
    }
}

TEST_F(MinisignToolTest, SignatureOfAnotherKeyIsRefusedByKeyId) {
    // Signed with the other key, so the key id differs and the message names that.
    const std::string sig = test::minisign_tool_sign(other, file, false, "t");
    auto refused = verify_text(keys.public_key_text, payload, sig);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("the update is signed with another key"),
              std::string::npos);
}

TEST_F(MinisignToolTest, EditedTrustedCommentIsRefused) {
    std::string sig = test::minisign_tool_sign(keys, file, false, "version 1.0.0");
    const auto at = sig.find("version 1.0.0");
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same length, so only the comment's content changes and the file's
    // layout does not.
    sig.replace(at, 13, "version 9.0.0");
    auto refused = verify_text(keys.public_key_text, payload, sig);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the update signature's trusted comment does not verify");
}

// Signatures built by hand with OpenSSL, for cases minisign does not write.
TEST(MinisignOpensslTest, HandMadeSignaturesOfBothKinds) {
    test::OpensslMinisignKey key;
    const std::string data = "some installer";
    EXPECT_TRUE(verify_text(key.public_key_text(), data, key.sign_file(data, true)).ok());
    EXPECT_TRUE(verify_text(key.public_key_text(), data, key.sign_file(data, false)).ok());
    // An empty payload must verify too.
    EXPECT_TRUE(verify_text(key.public_key_text(), "", key.sign_file("", true)).ok());

    // CR LF line ends, as a signature file edited on Windows has.
    std::string crlf;
    // Inserts a CR before each LF.
    for (char c : key.sign_file(data, true)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_TRUE(verify_text(key.public_key_text(), data, crlf).ok());
}

TEST(MinisignOpensslTest, KindMustMatchWhatWasSigned) {
    test::OpensslMinisignKey key;
    const std::string data = "some installer";
    // A signature over the file presented as a prehashed one, and the other way round.
    for (bool prehashed : {false, true}) {
        std::string sig = key.sign_file(data, prehashed);
        // The second line holds the base64 of the signature. Its byte at index 1 is rewritten, so
        // the algorithm names the kind that was not signed.
        const auto line_start = sig.find('\n') + 1;
        const auto line_end = sig.find('\n', line_start);
        auto raw = base::decode_base64(sig.substr(line_start, line_end - line_start));
        ASSERT_TRUE(raw.has_value());
        (*raw)[1] = prehashed ? 'd' : 'D';
        sig.replace(line_start, line_end - line_start,
                    base64_encode(std::string(raw->begin(), raw->end())));
        EXPECT_FALSE(verify_text(key.public_key_text(), data, sig).ok());
    }
}

TEST(MinisignOpensslTest, ForgedKeyIdDoesNotHelpAnotherKey) {
    test::OpensslMinisignKey trusted;
    test::OpensslMinisignKey attacker;
    // A second key is given the trusted key's id. The id check passes, so the refusal must come
    // from the signature itself.
    attacker.key_id = trusted.key_id;
    const std::string data = "evil installer";
    auto refused = verify_text(trusted.public_key_text(), data, attacker.sign_file(data, true));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the update's signature does not match the downloaded file");
}

TEST(MinisignOpensslTest, GlobalSignatureMustCoverThisSignature) {
    test::OpensslMinisignKey key;
    // A good file signature paired with the global signature of another file's signature.
    const std::string a = key.sign_file("file a", true, "same comment");
    const std::string b = key.sign_file("file b", true, "same comment");
    // Returns the start of the last line. s ends with a newline, so the search starts just before
    // it and finds the newline that ends the previous line.
    const auto last_line = [](const std::string& s) {
        const auto end = s.size() - 1;
        const auto start = s.rfind('\n', end - 1) + 1;
        return start;
    };
    // Takes a's first three lines and b's last line. Both carry the same trusted comment, so only
    // the global signature's link to the file signature differs.
    const std::string mixed = a.substr(0, last_line(a)) + b.substr(last_line(b));
    auto refused = verify_text(key.public_key_text(), "file a", mixed);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the update signature's trusted comment does not verify");
}

struct KeyCase {
    const char* name;
    std::string text;
};

class MinisignKeyRefusedTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MinisignKeyRefusedTest, IsNotAKey) {
    auto key = parse_minisign_public_key(GetParam().text);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().message, "the updater's public key is not a minisign public key");
}

// The algorithm name followed by 40 bytes of 0x07, base64 encoded. With a two-letter name that
// makes 42 bytes, and extra makes it longer.
std::string key_line(const char* algorithm, std::size_t extra = 0) {
    return base64_encode(std::string(algorithm) + std::string(40 + extra, '\x07'));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MinisignKeyRefusedTest,
    ::testing::Values(
        KeyCase{"empty", ""}, KeyCase{"key_line_alone", key_line("Ed")},
        KeyCase{"not_base64", "untrusted comment: x\n" + key_line("Ed") + "\n"},
        KeyCase{"wrong_algorithm", base64_encode("untrusted comment: x\n" + key_line("ED") + "\n")},
        KeyCase{"key_too_long", base64_encode("untrusted comment: x\n" + key_line("Ed", 3) + "\n")},
        KeyCase{"no_comment_prefix", base64_encode("comment: x\n" + key_line("Ed") + "\n")},
        KeyCase{"third_line",
                base64_encode("untrusted comment: x\n" + key_line("Ed") + "\nmore\n")},
        KeyCase{"inner_space", base64_encode("untrusted comment: x\n" + key_line("Ed") + " \n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MinisignSignatureParseTest, RefusesMalformedFiles) {
    test::OpensslMinisignKey key;
    const std::string good = key.sign_file("x", true);
    ASSERT_TRUE(parse_minisign_signature(good).ok());
    // Splits on newlines, keeping only pieces that ended in one. The assert below therefore also
    // proves the good file has exactly four newline-ended lines.
    const auto lines = [&] {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (auto end = good.find('\n'); end != std::string::npos; end = good.find('\n', start)) {
            out.push_back(good.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }();
    ASSERT_EQ(lines.size(), 4u);
    // Refused cases: empty text, only the first two lines, the first line missing, a wrong comment
    // prefix, an extra = after the base64, a last line cut by 4 characters, and an extra line
    // after the end.
    const std::vector<std::string> bad = {
        "",
        lines[0] + "\n" + lines[1] + "\n",                                // no trusted part
        lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n",              // no untrusted line
        lines[0] + "\n" + lines[1] + "\ncomment: x\n" + lines[3] + "\n",  // wrong prefix
        lines[0] + "\n" + lines[1] + "=\n" + lines[2] + "\n" + lines[3],  // bad base64
        lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(4) + "\n",
        good + "extra\n",
    };
    for (const auto& text : bad) {
        EXPECT_FALSE(parse_minisign_signature(text).ok()) << text;
    }
    auto raw = base::decode_base64(lines[1]);
    ASSERT_TRUE(raw.has_value());
    (*raw)[1] = 'X';
    auto unknown = parse_minisign_signature(lines[0] + "\n" +
                                            base64_encode(std::string(raw->begin(), raw->end())) +
                                            "\n" + lines[2] + "\n" + lines[3] + "\n");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "the update's signature uses an unknown algorithm");
}

}  // namespace
}  // namespace tevra::core
