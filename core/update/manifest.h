// The signed binary update manifest of one version of installable content: its byte format, the
// parser, and `load_manifest`, which answers a verified manifest from the local manifest cache or
// from the mirrors (keeping a copy). Pure parsing on any thread; `load_manifest` runs on the
// update thread (it uses the job's mirror set).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/update/cdc.h"
#include "core/update/net.h"

namespace tevra::core {

inline constexpr std::string_view kManifestMagic = "TEUPD001";

struct ManifestFile {
    std::string path;  // '/'-separated, relative to the target's base folder, as stored
    std::uint64_t size = 0;
    Digest sha{};
    std::vector<ChunkRef> chunks;
    bool operator==(const ManifestFile&) const = default;
};

struct UpdateManifest {
    std::string version;
    std::vector<ManifestFile> files;
    bool operator==(const UpdateManifest&) const = default;
};

// The manifest of `bytes`, or the parser's error text ("manifest truncated", "not an Tevra
// manifest", "bad version", a UTF-8 decoding text, "unsafe path in manifest: {path}").
Result<UpdateManifest> parse_manifest(std::string_view bytes);

// The bytes of a manifest in the published format (the publisher's side; also for tests).
std::string serialize_manifest(const UpdateManifest& manifest);

// Whether a version id may name files and mirror paths: not empty, no "..", '/', '\' or NUL.
bool is_valid_version_id(std::string_view id);

// The folder of cached manifests: `<base>/.tevra_cache/manifests`.
std::filesystem::path manifest_cache_dir(const std::filesystem::path& base);

// The verified manifest of version `id`: from the local cache when its copy verifies with
// `public_key_text` (the key that signs launcher.json) and parses, else from the mirrors
// ("{id}.manifest" and "{id}.manifest.sig"), checked, compared with the id and cached. Errors: "bad
// version id", Cancelled, Network, "manifest {id}: signature is invalid", the parser's text,
// "manifest version mismatch", Disk.
Result<UpdateManifest> load_manifest(const std::filesystem::path& base, MirrorSet& mirrors,
                                     std::string_view id, std::string_view public_key_text);

// Only the cached copy of that manifest, when it verifies and parses; nothing otherwise (nothing
// is fetched).
std::optional<UpdateManifest> load_cached_manifest(const std::filesystem::path& base,
                                                   std::string_view id,
                                                   std::string_view public_key_text);

}  // namespace tevra::core
