// The test publisher: turns a folder into a mirror tree the way the maker's publishing tool does,
// for tests and benchmarks only (never installed). For a folder and a version id it writes
// blobs/{sha} for every file, {version}.manifest (chunked with the launcher's own chunker) and
// {version}.manifest.sig; it also signs a launcher.json. Signing is given as a function so that
// tests can use their own key pairs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/update/manifest.h"

struct evp_pkey_st;

namespace tevra::tools {

// Answers the base64 Ed25519 signature text of the given bytes.
using SignFunction = std::function<std::string(std::string_view data)>;

// An Ed25519 key pair for signing published trees (tests and benchmarks make their own).
class SigningKey {
public:
    static SigningKey generate();
    // From a 32-byte private seed; nothing when it is not 32 bytes.
    static std::optional<SigningKey> from_seed(const std::vector<std::uint8_t>& seed);
    std::string public_key_text() const;
    std::string sign(std::string_view data) const;
    SignFunction signer() const {
        return [key = *this](std::string_view data) { return key.sign(data); };
    }

private:
    explicit SigningKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> key_;
};

// Publishes every regular file under `folder` (paths relative to it with '/', sorted) as version
// `version` into `mirror_root`. Answers the manifest written.
Result<core::UpdateManifest> publish_version(const std::filesystem::path& folder,
                                             std::string_view version,
                                             const std::filesystem::path& mirror_root,
                                             const SignFunction& sign);

// Writes `manifest` (as given, even when it lies) and its signature under `mirror_root`.
Status write_signed_manifest(const core::UpdateManifest& manifest,
                             const std::filesystem::path& mirror_root, const SignFunction& sign);

// Writes `launcher.json` with `json_text` and `launcher.json.sig` under `mirror_root`.
Status publish_launcher_json(std::string_view json_text, const std::filesystem::path& mirror_root,
                             const SignFunction& sign);

}  // namespace tevra::tools
