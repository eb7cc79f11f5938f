/*
 * Finds Steam's folders under a home folder and reads the signed-in account number from
 * registry.vdf. active_user loads the file when it is a regular file of at most 16 MiB, then
 * passes the text to active_user_from_registry_text. That function tokenizes the KeyValues text
 * and walks the tokens, keeping a stack of open block names. A key ActiveUser counts only when
 * that stack is exactly Registry/HKCU/Software/Valve/Steam/ActiveProcess, ignoring case. An empty
 * home gives no candidates and no user.
 */
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/steam.h"
#include "platform/user_dirs.h"

namespace tevra::platform {
namespace {

// A registry.vdf bigger than this is not Steam's; it is not read.
constexpr std::uintmax_t kMaxRegistryBytes = 16 * 1024 * 1024;

// Folds only ASCII letters; other bytes, UTF-8 included, must match exactly, and strings of
// different lengths never match.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Open and Close stand for braces; Text is either a quoted string with its escapes resolved or a
// bare word.
struct Token {
    enum class Kind { Text, Open, Close } kind;
    std::string text;
};

// Steam's KeyValues text: quoted strings with backslash escapes, bare words, braces, and
// "//" comments to the end of the line.
std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '{') {
            out.push_back({Token::Kind::Open, "{"});
            ++i;
        } else if (c == '}') {
            out.push_back({Token::Kind::Close, "}"});
            ++i;
        } else if (c == '"') {
            std::string s;
            ++i;
            while (i < text.size() && text[i] != '"') {
                // A backslash drops itself and keeps the next character as it is, so an escaped
                // quote or backslash enters the string. A backslash as the very last byte is kept
                // literally.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                s += text[i++];
            }
            ++i;  // the closing quote, or past the end
            out.push_back({Token::Kind::Text, std::move(s)});
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else {
            // A bare word ends at whitespace, a brace or a quote. Since c is none of those here,
            // the word has at least one character and the loop always advances; a lone '/' starts
            // such a word.
            std::string s;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
                   text[i] != '\n' && text[i] != '{' && text[i] != '}' && text[i] != '"') {
                s += text[i++];
            }
            out.push_back({Token::Kind::Text, std::move(s)});
        }
    }
    return out;
}

// Accepts only 1 to 10 decimal digits. Ten digits reach at most 9999999999, which fits in 64 bits,
// so the range check against 2^32-1 comes afterwards. Example: "4294967296" has ten digits but
// fails that check.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<std::uint32_t> active_user_from_registry_text(const std::string& text) {
    static constexpr std::array<std::string_view, 6> kKeyPath{"Registry", "HKCU",  "Software",
                                                              "Valve",    "Steam", "ActiveProcess"};
    std::vector<Token> tokens = tokenize(text);
    // Each open brace pushes one name: the key just before it, or an empty name for a bare brace.
    // The depth therefore always matches the nesting, and a close brace with nothing open is
    // ignored.
    std::vector<std::string> open_keys;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Kind::Close) {
            if (!open_keys.empty()) open_keys.pop_back();
            continue;
        }
        if (t.kind == Token::Kind::Open) {
            open_keys.emplace_back();  // a block without a name
            continue;
        }
        // A key with no token after it ends the walk.
        if (i + 1 >= tokens.size()) break;
        const Token& next = tokens[i + 1];
        if (next.kind == Token::Kind::Open) {
            open_keys.push_back(t.text);
            ++i;
            continue;
        }
        // A key followed by a close brace has no value; the brace is left for the next round,
        // which closes the block.
        if (next.kind != Token::Kind::Text) continue;
        ++i;
        // The depth check runs first, so names are compared only six levels deep. Example:
        // Registry { HKCU { Software { Valve { Steam { ActiveProcess { "ActiveUser" "12345" gives
        // 12345.
        if (open_keys.size() != kKeyPath.size() || !equal_ascii_nocase(t.text, "ActiveUser")) {
            continue;
        }
        bool inside = true;
        for (std::size_t k = 0; k < kKeyPath.size(); ++k) {
            inside = inside && equal_ascii_nocase(open_keys[k], kKeyPath[k]);
        }
        if (!inside) continue;
        std::optional<std::uint32_t> user = parse_u32(next.text);
        // The first ActiveUser at that path decides. A malformed value or 0 gives none without
        // looking further.
        if (!user || *user == 0) return std::nullopt;
        return user;
    }
    return std::nullopt;
}

HomeSteamHost::HomeSteamHost(std::filesystem::path home) : home_(std::move(home)) {}

HomeSteamHost HomeSteamHost::for_current_user() {
    // With no home folder the host gets an empty path, which root_candidates and active_user treat
    // as nothing found.
    return HomeSteamHost(home_dir().value_or(std::filesystem::path()));
}

std::vector<std::filesystem::path> HomeSteamHost::root_candidates() const {
    if (home_.empty()) return {};
    return {
        home_ / ".steam" / "steam",
        home_ / ".steam" / "root",
        home_ / ".local" / "share" / "Steam",
        home_ / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
    };
}

std::optional<std::uint32_t> HomeSteamHost::active_user() const {
    if (home_.empty()) return std::nullopt;
    std::filesystem::path file = home_ / ".steam" / "registry.vdf";
    std::error_code ec;
    // Errors of is_regular_file and file_size go into ec, so a missing or unreadable file gives
    // none instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxRegistryBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return active_user_from_registry_text(text.str());
}

}  // namespace tevra::platform
