/*
 * Parses, writes and loads signed update manifests. `Reader` walks the raw bytes as little-endian
 * integers and length-prefixed slices, and `parse_manifest` builds an `UpdateManifest` from them,
 * checking each text field with `utf8_error`. `load_manifest` first tries `load_cached_manifest`;
 * otherwise it fetches the manifest and its signature from the mirrors, verifies, parses and
 * checks the version id, and only then stores both in the cache folder.
 */
#include "core/update/manifest.h"

#include <algorithm>
#include <cstring>

#include "core/files/safe_path.h"
#include "core/signing/signature.h"
#include "platform/files.h"

namespace tevra::core {
namespace {

// Returned whenever a read runs past the end of the input.
const char* const kTruncated = "manifest truncated";

// Reads from a view it does not own, so the bytes must outlive the reader; `pos_` never passes the
// view's size.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    // Written as a subtraction rather than `pos_ + n` so that a huge `n` from the input cannot
    // wrap around and pass the check.
    bool has(std::uint64_t n) const { return n <= bytes_.size() - pos_; }
    template <typename T>
    bool read(T& out) {
        if (!has(sizeof(T))) return false;
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            // The first byte is the lowest: bytes 0x34 0x12 read as a uint16 give 0x1234.
            v |= static_cast<T>(static_cast<T>(static_cast<std::uint8_t>(bytes_[pos_ + i]))
                                << (8 * i));
        }
        out = v;
        pos_ += sizeof(T);
        return true;
    }
    bool take(std::uint64_t n, std::string_view& out) {
        if (!has(n)) return false;
        out = bytes_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Checks UTF-8 the way the standard decoding message counts: the length of the bad sequence and
// its index from the start of the field.
std::string utf8_error(std::string_view s) {
    // Returns an empty text for valid input; otherwise the message for the first bad sequence,
    // whose trailing number `lossy_utf8` parses back.
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    while (i < n) {
        std::uint8_t b = byte(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // `lo` and `hi` bound only the second byte: E0 needs A0..BF and F0 needs 90..BF (no
        // overlong forms), ED stops at 9F (no surrogates), F4 stops at 8F (nothing above
        // U+10FFFF).
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            width = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            width = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            width = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5..FF all land here: "\x80" gives "invalid
            // utf-8 sequence of 1 bytes from index 0".
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
        }
        // Count how many continuation bytes are valid.
        std::size_t good = 1;
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) {
                // "\xC3" at the end of the field gives this; "\xE0\x80" does not, because its
                // second byte is below A0 and fails as a 1-byte sequence first.
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            }
            std::uint8_t c = byte(i + k);
            std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) {
                return "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " +
                       std::to_string(i);
            }
            ++good;
        }
        i += width;
    }
    return {};
}

void put_u16(std::string& out, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Invalid sequences become U+FFFD (a signature text is base64; anything else fails to verify).
std::string lossy_utf8(std::string_view bytes) {
    // "a\xFFb" becomes "a", U+FFFD, "b": the error names index 1, the prefix "a" is copied and
    // scanning restarts after the 0xFF byte.
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::string err = utf8_error(bytes.substr(i));
        if (err.empty()) {
            out.append(bytes.substr(i));
            break;
        }
        // The index in the message is relative to `i`; copy the good prefix, replace one byte.
        std::size_t at = std::stoul(err.substr(err.rfind(' ') + 1));
        out.append(bytes.substr(i, at));
        out.append("\xEF\xBF\xBD");
        i += at + 1;
    }
    return out;
}

}  // namespace

// Layout: 8-byte magic, u32 version length (at most 64), the version, u32 file count, then per
// file a u16 path length, the path, u64 size, 32-byte hash, u32 chunk count, and 12 bytes per
// chunk (u32 length, u64 id).
Result<UpdateManifest> parse_manifest(std::string_view bytes) {
    if (bytes.size() < 8) return Error::other(kTruncated);
    if (bytes.substr(0, 8) != kManifestMagic) return Error::other("not an Tevra manifest");
    Reader r(bytes.substr(8));
    std::uint32_t version_length = 0;
    if (!r.read(version_length)) return Error::other(kTruncated);
    if (version_length > 64) return Error::other("bad version");
    std::string_view version;
    if (!r.take(version_length, version)) return Error::other(kTruncated);
    if (std::string e = utf8_error(version); !e.empty()) return Error::other(e);

    UpdateManifest m;
    m.version = std::string(version);
    std::uint32_t count = 0;
    if (!r.read(count)) return Error::other(kTruncated);
    // Capped so a large count in a short input does not reserve memory ahead of the bytes that
    // would back it; the vector still grows past the cap if the entries are really there.
    m.files.reserve(std::min<std::uint32_t>(count, 100000));
    for (std::uint32_t i = 0; i < count; ++i) {
        ManifestFile f;
        std::uint16_t path_length = 0;
        std::string_view path;
        if (!r.read(path_length) || !r.take(path_length, path)) return Error::other(kTruncated);
        if (std::string e = utf8_error(path); !e.empty()) return Error::other(e);
        // Beyond "..", a leading '/', '\' and ':', empty and "." parts and NUL are refused too,
        // so that every listed path stays inside the target's folder.
        if (path.find("..") != std::string_view::npos || !is_safe_relative_path(path)) {
            return Error::other("unsafe path in manifest: " + std::string(path));
        }
        f.path = std::string(path);
        std::string_view sha;
        std::uint32_t chunk_count = 0;
        if (!r.read(f.size) || !r.take(32, sha) || !r.read(chunk_count)) {
            return Error::other(kTruncated);
        }
        std::memcpy(f.sha.data(), sha.data(), 32);
        // The product is taken in 64 bits so it cannot wrap, and the check comes before `resize`,
        // so the chunk vector never outgrows the input; the reads in the loop below then cannot
        // fail.
        if (!r.has(std::uint64_t{chunk_count} * 12)) return Error::other(kTruncated);
        f.chunks.resize(chunk_count);
        for (auto& c : f.chunks) {
            (void)r.read(c.length);
            (void)r.read(c.id);
        }
        m.files.push_back(std::move(f));
    }
    return m;
}

// Writes the fields in the order and widths `parse_manifest` reads, so a round trip gives back an
// equal manifest.
std::string serialize_manifest(const UpdateManifest& manifest) {
    std::string out(kManifestMagic);
    put_u32(out, static_cast<std::uint32_t>(manifest.version.size()));
    out += manifest.version;
    put_u32(out, static_cast<std::uint32_t>(manifest.files.size()));
    for (const auto& f : manifest.files) {
        put_u16(out, static_cast<std::uint16_t>(f.path.size()));
        out += f.path;
        put_u64(out, f.size);
        out.append(reinterpret_cast<const char*>(f.sha.data()), f.sha.size());
        put_u32(out, static_cast<std::uint32_t>(f.chunks.size()));
        for (const auto& c : f.chunks) {
            put_u32(out, c.length);
            put_u64(out, c.id);
        }
    }
    return out;
}

bool is_valid_version_id(std::string_view id) {
    if (id.empty() || id.find("..") != std::string_view::npos) return false;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path manifest_cache_dir(const std::filesystem::path& base) {
    return base / ".tevra_cache" / "manifests";
}

std::optional<UpdateManifest> load_cached_manifest(const std::filesystem::path& base,
                                                   std::string_view id,
                                                   std::string_view public_key_text) {
    if (!is_valid_version_id(id)) return std::nullopt;
    const std::string name(id);
    const auto cache = manifest_cache_dir(base);
    // The manifest of a large install is megabytes, read by a freshly started program, hence
    // `read_file_contents`.
    auto bytes = platform::read_file_contents(cache / (name + ".manifest"));
    if (!bytes.ok()) return std::nullopt;
    auto sig = platform::read_file(cache / (name + ".manifest.sig"));
    // A signature that is not valid UTF-8 is refused here rather than made lossy as in
    // `load_manifest`.
    if (!sig.ok() || !utf8_error(*sig).empty()) return std::nullopt;
    // The signature covers the raw bytes, so it is checked before parsing.
    if (!verify_signature(public_key_text, bytes->bytes(), *sig)) return std::nullopt;
    auto parsed = parse_manifest(bytes->bytes());
    if (!parsed.ok()) return std::nullopt;
    return std::move(*parsed);
}

Result<UpdateManifest> load_manifest(const std::filesystem::path& base, MirrorSet& mirrors,
                                     std::string_view id, std::string_view public_key_text) {
    if (!is_valid_version_id(id)) return Error::other("bad version id");
    // A cached pair that verifies and parses is used as it is; anything wrong with it falls
    // through to the mirrors.
    if (std::optional<UpdateManifest> cached = load_cached_manifest(base, id, public_key_text)) {
        return std::move(*cached);
    }
    const std::string name(id);
    const auto cache = manifest_cache_dir(base);
    const auto manifest_path = cache / (name + ".manifest");
    const auto sig_path = cache / (name + ".manifest.sig");

    auto bytes = mirror_fetch(mirrors, name + ".manifest");
    if (!bytes.ok()) return bytes.error();
    auto sig_bytes = mirror_fetch(mirrors, name + ".manifest.sig");
    if (!sig_bytes.ok()) return sig_bytes.error();
    // Invalid bytes become U+FFFD instead of failing here, so verification rejects such a
    // signature.
    const std::string sig = lossy_utf8(*sig_bytes);
    if (!verify_signature(public_key_text, *bytes, sig)) {
        return Error::other("manifest " + name + ": signature is invalid");
    }
    auto parsed = parse_manifest(*bytes);
    if (!parsed.ok()) return parsed.error();
    // Refuses a manifest of another version served under this id's file name.
    if (parsed->version != id) return Error::other("manifest version mismatch");

    if (Status made = platform::create_folders(cache, 0755); !made) return made.error();
    // The cache is written only after every check passed. A manifest left without its matching
    // signature does not verify at the next `load_cached_manifest` and is fetched again.
    if (Status w = platform::write_file_atomically(manifest_path, *bytes); !w) return w.error();
    if (Status w = platform::write_file_atomically(sig_path, sig); !w) return w.error();
    return parsed;
}

}  // namespace tevra::core
