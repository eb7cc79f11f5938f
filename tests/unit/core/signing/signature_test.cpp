/*
 * Checks `verify_signature`, which takes a base64 public key, the data and a base64 signature and
 * returns whether the Ed25519 signature holds. Published vectors test verification and the
 * `TestKeyPair` helper together. A table of edge cases pins which key and signature texts are
 * accepted: outer white space, padding, alphabet, spare bits, lengths and the S range. The last
 * group uses OpenSSL big-number arithmetic to build keys and signatures by hand. It pins curve
 * decisions: small-order and non-canonical keys are accepted, the equation is checked without the
 * cofactor, and off-curve keys are refused.
 */
#include "core/signing/signature.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <functional>
#include <memory>

#include "base/base64.h"
#include "tests/support/test_keys.h"

namespace tevra::core {
namespace {

using test::from_hex;
using test::TestKeyPair;

// `verify_signature` takes keys and signatures as base64 text, so raw bytes from the vectors and
// from the test key pair pass through here first.
std::string b64(const std::vector<std::uint8_t>& bytes) { return base::encode_base64(bytes); }
// Copies bytes one for one, so zero or high bytes in a decoded message reach `verify_signature`
// unchanged.
std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// RFC 8032 section 7.1, tests 1 to 3: seed, public key, message, signature.
struct Rfc8032Vector {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
};
// The three messages are zero, one and two bytes long, so the empty message is covered too.
const Rfc8032Vector kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Signature, Rfc8032VectorsVerifyAndTheTestKeysReproduceThem) {
    for (const auto& v : kRfc8032) {
        auto key = from_hex(v.public_key);
        auto sig = from_hex(v.signature);
        std::string message = bytes_text(from_hex(v.message));
        EXPECT_TRUE(verify_signature(b64(key), message, b64(sig))) << v.public_key;
        // Appending one byte must turn the result false, which shows that the true result depends
        // on the data and not only on the key and signature being well formed.
        message += 'x';
        EXPECT_FALSE(verify_signature(b64(key), message, b64(sig))) << v.public_key;

        // Each seed is 64 hex digits, which decodes to exactly the 32 bytes `from_seed` expects.
        std::array<std::uint8_t, 32> seed{};
        auto seed_bytes = from_hex(v.seed);
        std::copy(seed_bytes.begin(), seed_bytes.end(), seed.begin());
        auto pair = TestKeyPair::from_seed(seed);
        EXPECT_EQ(pair.public_key_bytes(), key);
        // Ed25519 signing is deterministic, so the helper must reproduce the published signature
        // byte for byte.
        EXPECT_EQ(pair.sign_bytes(bytes_text(from_hex(v.message))), sig);
    }
}

// Gives the same key and signature on every run, which the edge-case table and the URL-safe guard
// test both rely on; byte i is 7i + 1, e.g. seed[3] = 22 and seed[31] = 218.
std::array<std::uint8_t, 32> fixed_seed() {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(7 * i + 1);
    return seed;
}

// Replaces the six-bit value of the character at `index` with `change(value)`.
std::string change_char(std::string text, std::size_t index,
                        const std::function<int(int)>& change) {
    // The standard alphabet in order, so a character's position is its six-bit value.
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // `change` must return 0 to 63; for example, `v | 1` on 'A' (value 0) writes 'B'.
    text[index] = kAlphabet[change(static_cast<int>(kAlphabet.find(text[index])))];
    return text;
}

// S + L, where L is the order of the base point (S stays below 2^254).
std::vector<std::uint8_t> add_order_to_s(std::vector<std::uint8_t> sig) {
    // L in little-endian byte order, matching how S is stored in signature bytes 32 to 63.
    static const std::uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                        0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                        0,    0,    0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // Only the S half, at offset 32, is changed; R stays as signed.
        unsigned sum = sig[32 + i] + kL[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    return sig;
}

struct EdgeCase {
    const char* name;
    std::string key_text;
    std::string data;
    std::string signature_text;
    bool verifies;
};

// Every row uses one key pair from the fixed seed. The data has CR LF line endings, so a row can
// show that line endings are signed bytes and are not normalized.
std::vector<EdgeCase> edge_cases() {
    auto pair = TestKeyPair::from_seed(fixed_seed());
    const std::string key = pair.public_key_text();
    const std::string data = "{\r\n  \"version\": \"1.0\"\r\n}\r\n";
    const std::string sig = pair.sign(data);
    const auto sig_bytes = pair.sign_bytes(data);
    auto key_bytes = pair.public_key_bytes();
    // One byte short and one byte over the 32-byte key, and likewise 63 and 65 bytes for the
    // signature below.
    std::vector<std::uint8_t> short_key(key_bytes.begin(), key_bytes.begin() + 31);
    auto long_key = key_bytes;
    long_key.push_back(0);
    std::vector<std::uint8_t> short_sig(sig_bytes.begin(), sig_bytes.begin() + 63);
    auto long_sig = sig_bytes;
    long_sig.push_back(0);

    std::string url_safe = sig;
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;

    std::string lf_data = "{\n  \"version\": \"1.0\"\n}\n";
    std::string changed_data = data;
    // Byte 5 is the first '"'; flipping its low bit turns it into '#'.
    changed_data[5] ^= 1;

    // Leading and trailing white space, ASCII or multi-byte UTF-8, is accepted, while inner breaks
    // and spaces, '-' and '_', and missing, extra or inner '=' are refused. A 64-byte signature is
    // 86 data characters plus "==", and a 32-byte key is 43 plus "=". Character 85 of the
    // signature carries 4 spare bits and character 42 of the key carries 2, so setting one of them
    // must be refused even though the decoded bytes would match.
    return {
        {"valid", key, data, sig, true},
        {"key_text_with_crlf", key + "\r\n", data, sig, true},
        {"sig_with_crlf", key, data, sig + "\r\n", true},
        {"sig_with_spaces_around", key, data, "  " + sig + " \t", true},
        {"unicode_white_space_around", "\xC2\xA0" + key + "\xE3\x80\x80", data,
         "\xE2\x80\xA8" + sig + "\xE2\x80\x89\xC2\x85", true},
        {"sig_split_over_two_lines", key, data, sig.substr(0, 44) + "\r\n" + sig.substr(44), false},
        {"space_inside_key", key.substr(0, 20) + " " + key.substr(20), data, sig, false},
        {"url_safe_alphabet", key, data, url_safe, false},
        {"sig_without_padding", key, data, sig.substr(0, 86), false},
        {"sig_with_third_pad", key, data, sig + "=", false},
        {"sig_with_inner_pad", key, data, sig.substr(0, 84) + "=A==", false},
        {"key_without_padding", key.substr(0, 43), data, sig, false},
        {"sig_spare_bits_set", key, data, change_char(sig, 85, [](int v) { return v | 1; }), false},
        {"key_spare_bits_set", change_char(key, 42, [](int v) { return v | 2; }), data, sig, false},
        {"s_plus_order", key, data, b64(add_order_to_s(sig_bytes)), false},
        {"s_top_bit_set", key, data,
         [&] {
             // Setting the top bit of S's last byte puts S at or above 2^255, far outside the
             // range below L.
             auto s = sig_bytes;
             s[63] |= 0x80;
             return b64(s);
         }(),
         false},
        {"one_data_byte_changed", key, changed_data, sig, false},
        {"crlf_turned_into_lf", key, lf_data, sig, false},
        {"key_31_bytes", b64(short_key), data, sig, false},
        {"key_33_bytes", b64(long_key), data, sig, false},
        {"sig_63_bytes", key, data, b64(short_sig), false},
        {"sig_65_bytes", key, data, b64(long_sig), false},
        {"empty_key", "", data, sig, false},
        {"empty_sig", key, data, "", false},
        {"white_space_only_sig", key, data, " \r\n", false},
        {"empty_data_signed", key, "", pair.sign(""), true},
        {"empty_data_other_sig", key, "", sig, false},
    };
}

TEST(Signature, EdgeCases) {
    for (const EdgeCase& c : edge_cases()) {
        // A failing row is reported by its name.
        EXPECT_EQ(verify_signature(c.key_text, c.data, c.signature_text), c.verifies) << c.name;
    }
}

TEST(Signature, UrlSafeCaseReallyChangesTheText) {
    // Guards the table above: the fixed signature must hold a "+" or "/" for the URL-safe row
    // to test anything.
    auto pair = TestKeyPair::from_seed(fixed_seed());
    // This must be the same text as the data in `edge_cases`, or the guard checks a different
    // signature.
    std::string sig = pair.sign("{\r\n  \"version\": \"1.0\"\r\n}\r\n");
    EXPECT_NE(sig.find_first_of("+/"), std::string::npos) << sig;
}

TEST(Signature, KeyKeptWithALineBreakAndNoKey) {
    // The maker's key is kept with CR LF; a run without a key verifies nothing.
    auto pair = TestKeyPair::generate();
    std::string data = "relay list";
    std::string sig = pair.sign(data);
    EXPECT_FALSE(verify_signature("", data, sig));
    EXPECT_TRUE(verify_signature(pair.public_key_text() + "\r\n", data, sig));
    // A signature from another freshly generated key must fail under this key.
    EXPECT_FALSE(verify_signature(pair.public_key_text() + "\r\n", data,
                                  TestKeyPair::generate().sign(data)));
}

// --- Curve rules: the decisions the check must reach, whatever library does the arithmetic. ---

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
// Ed25519 encodes scalars and coordinates little-endian, so bytes are read in that order; the
// deleter frees the number when the pointer goes out of scope.
BnPtr bn_le(const std::uint8_t* bytes, int len) {
    return BnPtr(BN_lebin2bn(bytes, len, nullptr), BN_free);
}

// L as a BIGNUM.
BnPtr order() {
    BIGNUM* l = nullptr;
    // With `l` null, `BN_dec2bn` allocates the number, and `BnPtr` then takes ownership.
    BN_dec2bn(&l, "7237005577332262213973186563042994240857116359379907606001950938285454250989");
    return BnPtr(l, BN_free);
}

// A signature R || S with S = a mod L, so that [S]B is the key's own public point: under a key
// of small order T, [S]B - [k]T equals R exactly when [k]T is the neutral point.
struct ScalarSignature {
    // 64 bytes: R in the first 32 and S in the last 32.
    std::vector<std::uint8_t> sig;
};

// Derives the secret scalar the way Ed25519 does from a seed, then sets R to the public key [a]B
// and S to a mod L, so that [S]B equals R whatever the data.
ScalarSignature signature_from_scalar(const TestKeyPair& pair,
                                      const std::array<std::uint8_t, 32>& seed) {
    std::uint8_t h[64];
    SHA512(seed.data(), seed.size(), h);
    // Ed25519 clamping: clears the low three bits, clears bit 255 and sets bit 254 of the first 32
    // hash bytes.
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    auto a = bn_le(h, 32);
    auto l = order();
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    // The clamped scalar is at least 2^254, which is above L, so it is reduced here; otherwise S
    // would fail the range check rather than the equation under test.
    BN_mod(a.get(), a.get(), l.get(), ctx.get());
    std::vector<std::uint8_t> sig = pair.public_key_bytes();  // R = [a]B
    sig.resize(64);
    // Pads S to 32 little-endian bytes after R.
    BN_bn2lebinpad(a.get(), sig.data() + 32, 32);
    return {sig};
}

// k = SHA-512(R || key || data) mod L is odd.
bool challenge_is_odd(const std::vector<std::uint8_t>& sig, const std::vector<std::uint8_t>& key,
                      const std::string& data) {
    // The challenge hashes only R, the first half of the signature, then the key and the data.
    std::string input(sig.begin(), sig.begin() + 32);
    input.append(key.begin(), key.end());
    input += data;
    std::uint8_t h[64];
    SHA512(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), h);
    // All 64 hash bytes are read little-endian before the reduction, as Ed25519 does.
    auto k = bn_le(h, 64);
    auto l = order();
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    BN_mod(k.get(), k.get(), l.get(), ctx.get());
    return BN_is_odd(k.get());
}

// The key encodes y little-endian with x's sign in bit 7 of the last byte. For example, (0x01,
// 0x00, 0x00) gives y = 1, the neutral point.
std::vector<std::uint8_t> key_bytes(std::uint8_t first, std::uint8_t fill, std::uint8_t last) {
    std::vector<std::uint8_t> key(32, fill);
    key[0] = first;
    key[31] = last;
    return key;
}

// Each key is some encoding of the neutral point, so [k]A is neutral for any k, and the scalar
// signature must verify for any data. That means small-order keys, y at or above p, and x = 0 with
// the sign bit set are not refused.
TEST(Signature, SmallOrderKeysAndNonCanonicalKeyEncodingsAreAccepted) {
    auto seed = fixed_seed();
    auto pair = TestKeyPair::from_seed(seed);
    auto sig = signature_from_scalar(pair, seed).sig;
    const struct {
        const char* name;
        std::vector<std::uint8_t> key;
    } neutral_keys[] = {
        {"neutral_point", key_bytes(0x01, 0x00, 0x00)},
        {"neutral_y_plus_p", key_bytes(0xee, 0xff, 0x7f)},     // y = p + 1
        {"neutral_x0_sign_bit", key_bytes(0x01, 0x00, 0x80)},  // x = 0 with the sign bit set
    };
    for (const auto& c : neutral_keys) {
        EXPECT_TRUE(verify_signature(b64(c.key), "any data", b64(sig))) << c.name;
    }
}

TEST(Signature, EquationIsCheckedWithoutTheCofactor) {
    // Under the order-2 key (0, -1), R = [S]B satisfies the equation times 8 always, and the
    // plain equation only when k is even.
    auto seed = fixed_seed();
    auto pair = TestKeyPair::from_seed(seed);
    auto sig = signature_from_scalar(pair, seed).sig;
    // (0, -1) has order 2, so [k]A is neutral exactly when k is even.
    auto key = key_bytes(0xec, 0xff, 0x7f);  // y = p - 1
    int odd_seen = 0;
    int even_seen = 0;
    // Stops once both parities have been seen twice, after at most 16 messages; the checks after
    // the loop need at least one of each.
    for (int i = 0; i < 16 && (odd_seen < 2 || even_seen < 2); ++i) {
        std::string data = "message " + std::to_string(i);
        bool odd = challenge_is_odd(sig, key, data);
        (odd ? odd_seen : even_seen)++;
        // Verification must succeed exactly on even k; a check multiplied by 8 would accept both
        // parities.
        EXPECT_EQ(verify_signature(b64(key), data, b64(sig)), !odd) << data;
    }
    EXPECT_GE(odd_seen, 1);
    EXPECT_GE(even_seen, 1);
}

TEST(Signature, KeyThatIsNotACurvePointGivesFalse) {
    // Finds a y for which (y^2 - 1) / (d y^2 + 1) has no square root modulo p.
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    BIGNUM* p_raw = nullptr;
    BN_dec2bn(&p_raw,
              "57896044618658097711785492504343953926634992332820282019728792003956564819949");
    BnPtr p(p_raw, BN_free);
    BnPtr d(BN_new(), BN_free), tmp(BN_new(), BN_free), u(BN_new(), BN_free), v(BN_new(), BN_free);
    BnPtr y(BN_new(), BN_free), e(BN_new(), BN_free), r(BN_new(), BN_free);
    // d = -121665 / 121666 mod p
    BN_set_word(tmp.get(), 121666);
    BN_mod_inverse(d.get(), tmp.get(), p.get(), ctx.get());
    BN_set_word(tmp.get(), 121665);
    BN_mod_mul(d.get(), d.get(), tmp.get(), p.get(), ctx.get());
    BN_sub(d.get(), p.get(), d.get());
    // e = (p - 1) / 2, the exponent for Euler's criterion.
    BN_sub(e.get(), p.get(), BN_value_one());
    BN_rshift1(e.get(), e.get());
    std::vector<std::uint8_t> key(32);
    bool found = false;
    // Starts at 2 because y = 1 gives a numerator of zero, whose square root exists.
    for (unsigned long candidate = 2; candidate < 100 && !found; ++candidate) {
        BN_set_word(y.get(), candidate);
        BN_mod_sqr(tmp.get(), y.get(), p.get(), ctx.get());
        // y ≥ 2, so y^2 mod p is at least 4 here and the subtraction stays non-negative.
        BN_sub(u.get(), tmp.get(), BN_value_one());
        BN_mod_mul(v.get(), d.get(), tmp.get(), p.get(), ctx.get());
        BN_add(v.get(), v.get(), BN_value_one());
        BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get());
        BN_mod_mul(u.get(), u.get(), v.get(), p.get(), ctx.get());
        BN_mod_exp(r.get(), u.get(), e.get(), p.get(), ctx.get());  // Euler's criterion
        // A result that is neither 1 nor 0 is p - 1, so u has no square root and no point has this
        // y.
        if (!BN_is_one(r.get()) && !BN_is_zero(r.get())) {
            // y < 100 is below p and the sign bit stays clear, so the key is a canonical encoding
            // that only the curve check can refuse.
            BN_bn2lebinpad(y.get(), key.data(), 32);
            found = true;
        }
    }
    ASSERT_TRUE(found);
    auto pair = TestKeyPair::generate();
    EXPECT_FALSE(verify_signature(b64(key), "data", pair.sign("data")));
}

}  // namespace
}  // namespace tevra::core
