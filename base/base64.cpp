/*
 * Converts between bytes and standard base64 text through one alphabet and a reverse table built
 * from it at compile time. decode_base64 strips the trailing padding, shifts six bits per
 * character into an accumulator and writes a byte whenever eight are ready, and checks the padding
 * and leftover bits only after the loop. encode_base64 maps each three-byte group to four
 * characters and pads the last partial group.
 */
#include "base/base64.h"

#include <array>

namespace tevra::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each byte, or -1 for bytes outside the alphabet ("=" included).
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kTable = make_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    // Only the last two characters are looked at; any other "=" stays in data and fails the table
    // lookup, so "A===" is refused.
    if (!text.empty() && text.back() == '=')
        pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string_view data = text.substr(0, text.size() - pad);

    std::vector<std::uint8_t> out;
    out.reserve(data.size() * 3 / 4);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char c : data) {
        std::int8_t v = kTable[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;  // outside the alphabet, or an inner "="
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            // Keeps only the bits not yet written, so fewer than 8 bits remain after each byte
            // goes out.
            bits &= (1u << bit_count) - 1;
        }
    }
    // A last group of 4 characters holds 1, 2 or 3 bytes: 2 or 3 data characters go with 2 or 1
    // "=". Leftover bits must be zero so that one byte string has one spelling.
    std::size_t last_group = data.size() % 4;
    if (pad == 0 && last_group != 0) return std::nullopt;
    if (pad == 1 && last_group != 3) return std::nullopt;
    if (pad == 2 && last_group != 2) return std::nullopt;
    // Example: "TWE=" decodes to "Ma" with the last two bits of "E" zero; "TWF=" leaves a 1 there
    // and is refused.
    if (bits != 0) return std::nullopt;
    return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // One byte fills two characters (8 of their 12 bits), so two "=" complete the group: "M"
        // becomes "TQ==".
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace tevra::base
