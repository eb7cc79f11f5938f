/*
 * Checks for, downloads, verifies and launches launcher updates. A check walks the configured feed
 * addresses in order and compares the first usable feed's semantic version with the running one.
 * The `PendingUpdate` it returns supplies the address for the download and the signature for
 * verification. The download gathers the installer in memory under a size limit and a stall rule,
 * and verification checks its minisign signature. The hand-off writes the bytes to a private
 * temporary folder and schedules them to run after this process exits; it does not verify them
 * itself.
 */
#include "app/update/self_update.h"

#include <charconv>
#include <memory>

#include "base/base64.h"
#include "base/strict_json.h"
#include "base/unicode_text.h"
#include "core/http/http.h"
#include "core/signing/minisign.h"
#include "platform/files.h"
#include "platform/program_handoff.h"
#include "platform/user_dirs.h"

namespace tevra::app {
namespace {

// Cap on the feed body; a larger answer is reported as too large and not parsed.
constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kConnectTimeout{15000};
constexpr std::chrono::milliseconds kFeedTimeout{30000};
constexpr long kMaxRedirects = 10;
// A download that moves less than one byte a second for this long is given up.
constexpr std::chrono::seconds kStall{60};

// ---- semantic versions ----

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    // Views into the parsed string, so a `SemVer` must not outlive that text; build metadata is
    // checked but not kept.
    std::vector<std::string_view> pre;
};

bool is_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
    return !s.empty() &&
           s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
               std::string_view::npos;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Leading zeros are rejected ("01" fails, "0" passes), and `from_chars` fails on values beyond
    // 64 bits.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Keeps empty pieces: "1..2" gives three parts with an empty middle, which the digit and
// identifier checks then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::optional<SemVer> parse_semver(std::string_view s) {
    // Accepts a leading "v", so "v1.2.3" parses like "1.2.3".
    if (s.starts_with('v')) s.remove_prefix(1);
    // Build metadata is split off first, so a '-' inside it is not taken as a pre-release:
    // "1.0.0+b-1" has none.
    if (const auto plus = s.find('+'); plus != std::string_view::npos) {
        for (std::string_view id : split(s.substr(plus + 1), '.')) {
            if (!is_identifier(id)) return std::nullopt;
        }
        s = s.substr(0, plus);
    }
    SemVer v;
    if (const auto dash = s.find('-'); dash != std::string_view::npos) {
        v.pre = split(s.substr(dash + 1), '.');
        for (std::string_view id : v.pre) {
            // A numeric pre-release identifier may not have leading zeros: "1.0.0-01" fails, while
            // "1.0.0-0a" counts as alphanumeric and passes.
            if (!is_identifier(id) || (is_digits(id) && !parse_number(id))) return std::nullopt;
        }
        s = s.substr(0, dash);
    }
    const auto core = split(s, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// <0, 0, >0 as a has lower, equal or higher precedence than b.
int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A pre-release sorts before the release itself.
    if (a.pre.empty() || b.pre.empty()) {
        return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    }
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const std::string_view x = a.pre[i], y = b.pre[i];
        const bool xn = is_digits(x), yn = is_digits(y);
        if (xn && yn) {
            // Both views passed `parse_semver`, which rejects any digit run `parse_number`
            // refuses, so dereferencing holds.
            const auto xv = *parse_number(x), yv = *parse_number(y);
            if (xv != yv) return xv < yv ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
        } else if (x != y) {
            // Alphanumeric identifiers compare byte by byte, so "RC" sorts before "alpha".
            return x < y ? -1 : 1;
        }
    }
    // When every shared identifier matches, the longer list is higher: 1.0.0-alpha <
    // 1.0.0-alpha.1.
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

// ---- HTTP ----

core::HttpRequest updater_request(const std::string& url) {
    core::HttpRequest request;
    request.url = url;
    // The feed names the download's address: never let it reach files or other protocols.
    request.protocols = core::HttpProtocols::HttpAndHttps;
    request.redirects = core::RedirectPolicy::Follow;
    request.max_redirects = kMaxRedirects;
    request.connect_timeout = kConnectTimeout;
    return request;
}

core::HttpAgent updater_agent(std::string_view user_agent) {
    core::HttpAgent agent;
    agent.user_agent = std::string(user_agent);
    return agent;
}

struct FeedAnswer {
    long status = 0;
    std::string body;
};

Result<FeedAnswer> fetch_feed(const std::string& url, std::string_view user_agent) {
    core::HttpRequest request = updater_request(url);
    // The feed gets a whole-request timeout; the installer download uses the stall rule instead.
    request.timeout = kFeedTimeout;
    request.max_body_bytes = kMaxFeedBytes;
    FeedAnswer answer;
    core::HttpClient client(updater_agent(user_agent));
    core::HttpOutcome got = client.send(request, [&](long, std::span<const std::uint8_t> piece) {
        answer.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return std::string();
    });
    if (got.too_large) return Error::network(url + ": the update feed is too large");
    if (!got.ok()) return Error::network(url + ": " + got.failure);
    // The status is passed back as it came; the caller decides what 204 or an error status means.
    answer.status = got.status;
    return answer;
}

}  // namespace

bool is_newer_version(std::string_view offered, std::string_view running) {
    const auto a = parse_semver(offered);
    const auto b = parse_semver(running);
    // A version that does not parse on either side counts as not newer, so a malformed feed never
    // offers an update.
    return a && b && compare(*a, *b) > 0;
}

Result<PendingUpdate> parse_update_feed(std::string_view body) {
    auto doc = json::parse(body);
    if (!doc) return Error::other("the update feed is not JSON: " + doc.error().message);
    if (doc->kind != json::Value::Kind::Object) return json::invalid_type(*doc, "an update feed");
    const json::Value* version = nullptr;
    const json::Value* notes = nullptr;
    const json::Value* url = nullptr;
    const json::Value* signature = nullptr;
    for (const auto& [name, value] : doc->members) {
        const json::Value** slot = name == "version"     ? &version
                                   : name == "notes"     ? &notes
                                   : name == "url"       ? &url
                                   : name == "signature" ? &signature
                                                         : nullptr;
        if (slot == nullptr) continue;
        // Unknown members are ignored, but a repeated known member rejects the whole feed.
        if (*slot != nullptr) return Error::other("duplicate field `" + name + "`");
        *slot = &value;
    }
    PendingUpdate update;
    // version, url and signature must be present strings; notes may be absent or null.
    for (auto [value, field, out] : {std::tuple{version, "version", &update.version},
                                     {url, "url", &update.url},
                                     {signature, "signature", &update.signature}}) {
        if (value == nullptr) return Error::other(std::string("missing field `") + field + "`");
        auto text = json::read_string(*value);
        if (!text) return text.error();
        *out = std::move(text).value();
    }
    if (notes != nullptr && !notes->is_null()) {
        auto text = json::read_string(*notes);
        if (!text) return text.error();
        update.notes = std::move(text).value();
    }
    // The version must parse here so that `is_newer_version` can compare it later.
    if (!parse_semver(update.version)) {
        return Error::other("the update feed's version \"" + update.version +
                            "\" is not a semantic version");
    }
    return update;
}

std::vector<std::string> community_feed_endpoints(const std::vector<std::string>& ranked_bases,
                                                  std::string_view code_hosting_feed) {
    std::vector<std::string> endpoints;
    for (const std::string& base : ranked_bases) {
        // Each ranked base gets the fixed feed path, and one that yields an invalid URL is
        // dropped. The code-hosting feed, when given, comes last.
        std::string url = base + "/tevra/dl/updater.json";
        if (core::is_valid_url(url)) endpoints.push_back(std::move(url));
    }
    if (!code_hosting_feed.empty()) endpoints.emplace_back(code_hosting_feed);
    return endpoints;
}

std::vector<std::string> choose_feed_endpoints(std::vector<std::string> run_time,
                                               std::vector<std::string> built_in) {
    // Run-time endpoints replace the built-in list only when there are at least two; a single one
    // falls back to the built-in list.
    return run_time.size() >= 2 ? std::move(run_time) : std::move(built_in);
}

Result<std::optional<PendingUpdate>> check_for_launcher_update(const UpdaterSettings& settings) {
    // The key is parsed first, so a bad key fails before any network traffic.
    auto key = core::parse_minisign_public_key(settings.public_key);
    if (!key) return key.error();
    if (settings.endpoints.empty()) return Error::other("no update feed is configured");
    Error last = Error::other("no update feed answered");
    for (const std::string& endpoint : settings.endpoints) {
        auto answer = fetch_feed(endpoint, settings.user_agent);
        if (!answer) {
            last = answer.error();
            continue;
        }
        // A 204, or a feed whose version is not newer, ends the search with no update. Failed
        // fetches, other statuses and unparsable feeds move on to the next endpoint.
        if (answer->status == 204) return std::optional<PendingUpdate>();
        if (answer->status != 200) {
            last = Error::network(endpoint + ": HTTP " + std::to_string(answer->status));
            continue;
        }
        auto feed = parse_update_feed(answer->body);
        if (!feed) {
            last = Error::other(endpoint + ": " + feed.error().message);
            continue;
        }
        if (!is_newer_version(feed->version, settings.running_version)) {
            return std::optional<PendingUpdate>();
        }
        return std::optional<PendingUpdate>(std::move(feed).value());
    }
    // Only the last endpoint's failure is reported; with every endpoint failing, earlier errors
    // are lost.
    return last;
}

Result<std::vector<std::uint8_t>> download_launcher_update(const PendingUpdate& update,
                                                           std::string_view user_agent,
                                                           const DownloadProgress& progress,
                                                           const std::atomic<bool>* cancel) {
    core::HttpRequest request = updater_request(update.url);
    request.fail_on_error_status = true;
    request.max_body_bytes = kMaxInstallerBytes;
    request.minimum_rate = core::MinimumRate{1, kStall};
    request.cancel = cancel;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> total;
    bool announced_too_large = false;
    // Content-Length sizes the progress reports and lets an oversized file be refused before its
    // body arrives. A missing or malformed value leaves the total unknown.
    request.on_headers = [&](long, const std::vector<core::HttpHeader>& headers) -> std::string {
        for (const core::HttpHeader& h : headers) {
            if (base::ascii_lower(h.name) != "content-length") continue;
            std::uint64_t length = 0;
            const auto [end, ec] =
                std::from_chars(h.value.data(), h.value.data() + h.value.size(), length);
            if (ec == std::errc() && end == h.value.data() + h.value.size()) total = length;
        }
        // A file announced larger than the limit is not downloaded at all.
        if (total && *total > kMaxInstallerBytes) {
            announced_too_large = true;
            return "too large";
        }
        return {};
    };
    core::HttpClient client(updater_agent(user_agent));
    core::HttpOutcome got =
        client.send(request, [&](long, std::span<const std::uint8_t> piece) -> std::string {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            if (progress) progress(bytes.size(), total);
            return {};
        });
    // Checked before the generic failures, so a size refusal from either the header check or the
    // body limit gets its own message.
    if (got.too_large || announced_too_large) {
        return Error::network("the launcher update is larger than " +
                              std::to_string(kMaxInstallerBytes / (1024 * 1024)) + " MiB");
    }
    if (got.cancelled) return Error::cancelled();
    // With `fail_on_error_status`, an HTTP error answer arrives as a failure carrying its status;
    // lower statuses fall through to the generic message.
    if (!got.ok() && got.status >= 400) {
        return Error::network("the launcher update's download answered HTTP " +
                              std::to_string(got.status));
    }
    if (!got.ok()) {
        return Error::network("the launcher update's download failed: " + got.failure);
    }
    return bytes;
}

Status verify_launcher_update(std::string_view public_key, const PendingUpdate& update,
                              std::span<const std::uint8_t> bytes) {
    auto key = core::parse_minisign_public_key(public_key);
    if (!key) return key.error();
    // The feed carries the whole minisign signature file in base64; it is decoded, then parsed as
    // text.
    auto file = base::decode_base64(update.signature);
    if (!file) return Error::other("the update's signature is not a minisign signature");
    auto signature = core::parse_minisign_signature(
        std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (!signature) return signature.error();
    return core::verify_minisign(*key, bytes, *signature);
}

// Only ASCII letters, digits, '.', '+' and '-' are kept, so a feed version cannot add path
// separators: "1.2/../x" gives "TevraLauncher-1.2..x-setup".
std::string installer_file_name(std::string_view version) {
    std::string name = "TevraLauncher-";
    for (char c : version) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || c == '.' || c == '+' || c == '-';
        if (keep) name += c;
    }
    return name + "-setup";
}

bool is_installed_copy(const std::filesystem::path& program_folder) {
    std::error_code ec;
    // A regular file named "uninstall" marks an installed copy; a filesystem error counts as not
    // installed.
    return std::filesystem::is_regular_file(program_folder / "uninstall", ec);
}

Result<std::filesystem::path> hand_off_to_installer(std::string_view version,
                                                    std::span<const std::uint8_t> bytes) {
    auto folder = platform::private_temp_dir();
    if (!folder) return folder.error();
    const std::filesystem::path installer = *folder / installer_file_name(version);
    // Written atomically with owner-only permissions, then set to exactly owner read, write and
    // execute, replacing whatever mode the write left.
    Status written = platform::write_file_atomically(
        installer, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        0700);
    if (!written) return written.error();
    std::error_code ec;
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) {
        return Error::disk("cannot make " + installer.string() + " executable: " + ec.message());
    }
    // Only scheduled here: the installer starts after this process exits, and the returned path
    // names the file written.
    Status started = platform::start_after_exit({installer.string()});
    if (!started) return started.error();
    return installer;
}

}  // namespace tevra::app
