/*
 * Implements the test publisher. SigningKey wraps an OpenSSL Ed25519 key and returns signatures as
 * base64 text. publish_version walks a folder, hashes and chunks each regular file, and copies it
 * into blobs named by its hex digest. It then passes the manifest to write_signed_manifest, which
 * writes the serialized bytes and their signature side by side. publish_launcher_json writes the
 * same pair for launcher.json. All of these write through write_bytes.
 */
#include "tools/publisher/publisher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>

#include "base/base64.h"
#include "core/update/cdc.h"
#include "platform/file.h"

namespace tevra::tools {
namespace fs = std::filesystem;
namespace {

// Missing parent folders are made first. If that fails, opening the stream fails and the check
// after close reports it.
Status write_bytes(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the stream check also covers errors from the last buffered
    // write.
    out.close();
    if (!out) return Error::disk("cannot write " + path.string());
    return {};
}

}  // namespace

SigningKey SigningKey::generate() {
    return SigningKey(
        std::shared_ptr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free));
}

std::optional<SigningKey> SigningKey::from_seed(const std::vector<std::uint8_t>& seed) {
    // An Ed25519 private seed is exactly 32 bytes, and any other length is refused before OpenSSL
    // sees it.
    if (seed.size() != 32) return std::nullopt;
    EVP_PKEY* key =
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (key == nullptr) return std::nullopt;
    return SigningKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

std::string SigningKey::public_key_text() const {
    // An Ed25519 public key is 32 bytes, so the buffer is already its full size.
    std::vector<std::uint8_t> pub(32);
    std::size_t len = pub.size();
    EVP_PKEY_get_raw_public_key(key_.get(), pub.data(), &len);
    return base::encode_base64(pub);
}

std::string SigningKey::sign(std::string_view data) const {
    // An Ed25519 signature is always 64 bytes.
    std::vector<std::uint8_t> sig(64);
    std::size_t len = sig.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // An empty view may have a null data pointer, so a static byte supplies a valid pointer while
    // the length stays 0.
    static const unsigned char kNothing = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), sig.data(), &len,
                   data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data()),
                   data.size());
    return base::encode_base64(sig);
}

Status write_signed_manifest(const core::UpdateManifest& manifest, const fs::path& mirror_root,
                             const SignFunction& sign) {
    // The signature is made over exactly these serialized bytes, and the manifest is written
    // before its signature.
    const std::string bytes = core::serialize_manifest(manifest);
    if (Status s = write_bytes(mirror_root / (manifest.version + ".manifest"), bytes); !s) return s;
    return write_bytes(mirror_root / (manifest.version + ".manifest.sig"), sign(bytes));
}

Result<core::UpdateManifest> publish_version(const fs::path& folder, std::string_view version,
                                             const fs::path& mirror_root,
                                             const SignFunction& sign) {
    // Each pair holds the '/'-separated relative path and the real path. Sorting pairs orders by
    // the relative path, so the manifest order does not depend on directory iteration.
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    // increment(ec) ends the walk on the first error, which is then returned below.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) {
            files.emplace_back(fs::relative(it->path(), folder).generic_string(), it->path());
        }
    }
    if (ec) return Error::disk(ec.message());
    std::sort(files.begin(), files.end());

    core::UpdateManifest manifest;
    manifest.version = std::string(version);
    fs::create_directories(mirror_root / "blobs", ec);
    for (const auto& [relative, path] : files) {
        core::ManifestFile entry;
        entry.path = relative;
        // The file is opened once for the hash and again for the chunks, so each pass reads from
        // the start.
        auto hashed = core::hash_file(platform::File::open_read(path, ec));
        if (!hashed.ok()) return hashed.error();
        auto chunks = core::chunk_file(platform::File::open_read(path, ec));
        if (!chunks.ok()) return chunks.error();
        entry.size = hashed->length;
        entry.sha = hashed->digest;
        entry.chunks = std::move(*chunks);
        const fs::path blob = mirror_root / "blobs" / core::sha_hex(entry.sha);
        // Blobs are named by content hash. A file whose blob already exists is not copied again,
        // so identical files and republished versions share one blob.
        if (!fs::exists(blob)) {
            fs::copy_file(path, blob, fs::copy_options::overwrite_existing, ec);
            if (ec) return Error::disk(ec.message());
        }
        manifest.files.push_back(std::move(entry));
    }
    // The manifest is returned only after both it and its signature are on disk.
    if (Status s = write_signed_manifest(manifest, mirror_root, sign); !s) return s.error();
    return manifest;
}

Status publish_launcher_json(std::string_view json_text, const fs::path& mirror_root,
                             const SignFunction& sign) {
    // The JSON text is written first, then the signature over those same bytes.
    if (Status s = write_bytes(mirror_root / "launcher.json", json_text); !s) return s;
    return write_bytes(mirror_root / "launcher.json.sig", sign(json_text));
}

}  // namespace tevra::tools
