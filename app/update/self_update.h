// The launcher's own updater: it asks a release feed whether a newer launcher exists, downloads
// the offered installer while reporting each received piece, checks its minisign signature with
// the updater's public key, and hands over to the installer, which starts once this process has
// ended. Only an installed copy (one with an `uninstall` file beside the program) updates itself.
//
// The feed ("updater.json") is one JSON object:
//   {"version": "1.5.0", "notes": "Markdown text" or null, "url": "https://.../setup",
//    "signature": base64 of the installer's ".minisig" file}
// Other members are ignored. An HTTP 204 answer means "no update".
//
// Everything here blocks on the network or the disk: call it from a worker thread, never from
// the window's thread. No shared state.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tevra::app {

// A newer launcher offered by the feed, kept between the check and the install.
struct PendingUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    // Base64 of the installer's minisign signature file.
    std::string signature;

    bool operator==(const PendingUpdate&) const = default;
};

// The updater's settings: the feed endpoints in the order they are tried, the public key (base64
// of a two-line minisign public-key file) and the running launcher's version.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;
    std::string running_version;
    // Sent as User-Agent on feed and download requests.
    std::string user_agent;
};

// Semantic versions (MAJOR.MINOR.PATCH, optional "-pre.release" and "+build", one leading "v"
// allowed): true only when both parse and `offered` has the higher precedence.
bool is_newer_version(std::string_view offered, std::string_view running);

// Reads a feed document; a missing or ill-typed member, or a version that is not a semantic
// version, refuses the whole feed.
Result<PendingUpdate> parse_update_feed(std::string_view body);

// The run-time endpoint list: "{base}/tevra/dl/updater.json" for each community-service base (in
// the order given) that makes a valid URL, then `code_hosting_feed` when it is not empty.
std::vector<std::string> community_feed_endpoints(const std::vector<std::string>& ranked_bases,
                                                  std::string_view code_hosting_feed);

// The endpoints the check uses: the run-time list when it has two or more entries, else the
// built-in ones.
std::vector<std::string> choose_feed_endpoints(std::vector<std::string> run_time,
                                               std::vector<std::string> built_in);

// Asks the endpoints in order until one answers with a usable feed; answers the update when its
// version is newer than the running one, else nothing. Fails when the public key is not a
// minisign key, or when no endpoint answered.
Result<std::optional<PendingUpdate>> check_for_launcher_update(const UpdaterSettings& settings);

// Called after each received piece: bytes received so far, and the length the server announced
// (nothing when it announced none).
using DownloadProgress =
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// The progress of the download as its job reports it.
struct DownloadedBytes {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;
};

// Downloads the update's file (http or https only; larger than `kMaxInstallerBytes` is refused).
// Stops with a Cancelled error once `cancel` is set.
Result<std::vector<std::uint8_t>> download_launcher_update(
    const PendingUpdate& update, std::string_view user_agent, const DownloadProgress& progress,
    const std::atomic<bool>* cancel = nullptr);
inline constexpr std::uint64_t kMaxInstallerBytes = 512ull * 1024 * 1024;

// Checks the downloaded bytes against the update's signature with the updater's public key.
Status verify_launcher_update(std::string_view public_key, const PendingUpdate& update,
                              std::span<const std::uint8_t> bytes);

// "TevraLauncher-{version}-setup", the version keeping only the characters 0-9 A-Z a-z . + -.
std::string installer_file_name(std::string_view version);

// True when `program_folder` holds a file named "uninstall" (an installed copy).
bool is_installed_copy(const std::filesystem::path& program_folder);

// Writes the verified installer as an executable file into the user's private temporary folder
// and arranges for it to start, in a new session, once this process has ended. Answers the
// installer's path. The caller then ends the process.
Result<std::filesystem::path> hand_off_to_installer(std::string_view version,
                                                    std::span<const std::uint8_t> bytes);

}  // namespace tevra::app
