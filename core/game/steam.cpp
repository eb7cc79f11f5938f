/*
 * Finds this machine's Steam roots, their library folders and the Steam account in use, reading
 * Steam's files and never writing them. `steam_roots` filters the host's candidates, and
 * `steam_libraries` adds the absolute paths that `library_paths_in_vdf` pulls from each root's
 * `libraryfolders.vdf`, read through `read_utf8_file`. `active_steam_account` reads
 * `loginusers.vdf` from the roots in order, where `vdf_tokens` splits the text,
 * `parse_login_users` turns account blocks into ranked logins and `choose_steam_account` picks
 * one. No state is shared between calls.
 */
#include "core/game/steam.h"

#include <fstream>
#include <sstream>

#include "base/unicode_text.h"
#include "base/utf8.h"

namespace tevra::core {
namespace {

namespace fs = std::filesystem;

// Added to the active user's 32-bit account number to form the 64-bit id, e.g. active user 1 gives
// 76561197960265729.
constexpr std::uint64_t kIndividualAccountBase = 76561197960265728ull;
// The largest u64, so a MostRecent login outranks any parsed timestamp; it is also the overflow
// bound in `parse_timestamp`.
constexpr std::uint64_t kMostRecentRank = ~std::uint64_t{0};

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Linear search, so the first occurrence keeps its place and the order of first sight is
// preserved.
void add_unique(std::vector<fs::path>& list, const fs::path& p) {
    for (const fs::path& q : list) {
        if (q == p) return;
    }
    list.push_back(p);
}

// Only a token of exactly 17 ASCII digits with this prefix can open an account block in
// `parse_login_users`.
bool is_account_id(const std::string& s) {
    if (s.size() != 17 || s.compare(0, 7, "7656119") != 0) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// An unsigned decimal with an optional leading '+'; 0 for anything else, overflow included.
std::uint64_t parse_timestamp(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        std::uint64_t digit = std::uint64_t(c - '0');
        // Rejects a step that would pass the u64 maximum: with v = 1844674407370955161, digit 5
        // still fits (giving the maximum), but digit 6 makes the bound 1844674407370955160, so 0
        // is returned.
        if (v > (kMostRecentRank - digit) / 10) return 0;
        v = v * 10 + digit;
    }
    return v;
}

}  // namespace

std::optional<std::string> read_utf8_file(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    // The size is checked before reading so a large file is never loaded; the text length is
    // checked again below because the file can change in between.
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string out = std::move(text).str();
    if (out.size() > limit || !base::is_valid_utf8(out)) return std::nullopt;
    return out;
}

std::vector<fs::path> steam_roots(const platform::SteamHost& host) {
    std::vector<fs::path> roots;
    for (const fs::path& candidate : host.root_candidates()) {
        if (!is_dir(candidate / "steamapps")) continue;
        std::error_code ec;
        fs::path canonical = fs::canonical(candidate, ec);
        // Two candidates that resolve to the same folder are listed once.
        add_unique(roots, ec ? candidate : canonical);
    }
    return roots;
}

std::vector<std::string> library_paths_in_vdf(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // `<=` lets a last line without a newline be read; after a trailing newline one empty pass
    // runs and then start passes the end.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = base::trim_ascii_space(text.substr(start, end - start));
        start = end + 1;
        // The key must be exactly the six characters `"path"` at the start of the trimmed line, so
        // keys such as `"paths"` do not match.
        if (line.substr(0, 6) != "\"path\"") continue;
        std::string_view value = base::trim_ascii_space(line.substr(6));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        std::string path;
        for (std::size_t i = 0; i < value.size(); ++i) {
            path += value[i];
            // The first backslash of a pair is kept and the second skipped, e.g. `a\\b` becomes
            // `a\b`.
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        }
        if (path.empty() || path.front() != '/') continue;
        out.push_back(std::move(path));
    }
    return out;
}

std::vector<fs::path> steam_libraries(const std::vector<fs::path>& roots) {
    std::vector<fs::path> libraries;
    for (const fs::path& root : roots) {
        add_unique(libraries, root);
        std::optional<std::string> vdf = read_utf8_file(root / "steamapps" / "libraryfolders.vdf");
        if (!vdf) continue;
        for (const std::string& path : library_paths_in_vdf(*vdf)) {
            fs::path library(path);
            if (is_dir(library / "steamapps")) add_unique(libraries, library);
        }
    }
    return libraries;
}

std::vector<std::string> vdf_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            std::string token;
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\') {
                    ++i;
                    if (i == text.size()) break;  // a backslash at the very end is dropped
                }
                token += text[i++];
            }
            ++i;  // the closing quote (or past the end: the open token still counts)
            tokens.push_back(std::move(token));
        } else if (c == '{' || c == '}') {
            tokens.emplace_back(1, c);
            ++i;
        } else {
            ++i;
        }
    }
    return tokens;
}

std::vector<SteamLogin> parse_login_users(std::string_view text) {
    std::vector<std::string> t = vdf_tokens(text);
    std::vector<SteamLogin> out;
    std::size_t j = 0;
    while (j < t.size()) {
        // Tokens are skipped until an account id directly followed by "{", which passes over the
        // outer key and its brace.
        if (!(is_account_id(t[j]) && j + 1 < t.size() && t[j + 1] == "{")) {
            ++j;
            continue;
        }
        SteamLogin login;
        login.id = t[j];
        bool most_recent = false;
        std::uint64_t timestamp = 0;
        std::size_t k = j + 2;
        // Reads key/value pairs until "}" or until no value token follows; j then resumes at that
        // brace, which the outer loop skips.
        while (k + 1 < t.size()) {
            if (t[k] == "}") break;
            // Keys are matched without regard to ASCII case.
            std::string key = base::ascii_lower(t[k]);
            const std::string& value = t[k + 1];
            if (key == "personaname") {
                login.name = value;
            } else if (key == "mostrecent") {
                most_recent = value == "1";
            } else if (key == "timestamp") {
                timestamp = parse_timestamp(value);
            }
            k += 2;
        }
        login.rank = most_recent ? kMostRecentRank : timestamp;
        out.push_back(std::move(login));
        j = k;
    }
    return out;
}

std::optional<SteamAccount> choose_steam_account(std::optional<std::uint32_t> active_user,
                                                 const std::vector<SteamLogin>& logins) {
    // An active user of 0 counts as no active user and falls through to the logins.
    if (active_user && *active_user != 0) {
        SteamAccount account{std::to_string(kIndividualAccountBase + *active_user), ""};
        for (const SteamLogin& login : logins) {
            if (login.id == account.steam_id) {
                account.name = login.name;
                break;
            }
        }
        return account;
    }
    const SteamLogin* best = nullptr;
    for (const SteamLogin& login : logins) {
        // `>=` lets the later of equal ranks win.
        if (best == nullptr || login.rank >= best->rank) best = &login;
    }
    if (best == nullptr) return std::nullopt;
    return SteamAccount{best->id, best->name};
}

std::optional<SteamAccount> active_steam_account(const platform::SteamHost& host) {
    std::optional<std::uint32_t> active = host.active_user();
    std::vector<SteamLogin> logins;
    for (const fs::path& root : steam_roots(host)) {
        std::optional<std::string> text = read_utf8_file(root / "config" / "loginusers.vdf");
        if (!text) continue;
        logins = parse_login_users(*text);
        // The first root that yields at least one login is used; later roots are not read.
        if (!logins.empty()) break;
    }
    return choose_steam_account(active, logins);
}

}  // namespace tevra::core
