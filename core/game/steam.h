// The Steam installation as the game integration sees it: the Steam roots of this machine, the
// library folders listed in each root's `libraryfolders.vdf`, and the Steam account used here,
// chosen from Steam's active user and its `loginusers.vdf`. Reads only; nothing of Steam's is
// ever written. Pure functions over a `platform::SteamHost`; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/steam.h"

namespace tevra::core {

// The Steam installation folders: each candidate of the host that holds a `steamapps` folder,
// replaced by its canonical path (symbolic links resolved; as written when that fails), once
// each, in the host's order.
std::vector<std::filesystem::path> steam_roots(const platform::SteamHost& host);

// The library paths named by the `"path"` lines of a `libraryfolders.vdf` text, in file order,
// unchecked: each line that begins with the quoted key `"path"` gives its value with the quotes
// around it removed and each doubled backslash made single. Relative and empty values are left
// out (they would name folders relative to wherever the launcher was started).
std::vector<std::string> library_paths_in_vdf(std::string_view text);

// The library folders to look for games in: each root, followed by the libraries its
// `steamapps/libraryfolders.vdf` names whose `steamapps` is a folder, each path once.
std::vector<std::filesystem::path> steam_libraries(const std::vector<std::filesystem::path>& roots);

// The tokens of Steam's KeyValues text as `loginusers.vdf` is read: quoted strings (a backslash
// takes the next character literally) and the braces "{" and "}"; everything else is skipped.
std::vector<std::string> vdf_tokens(std::string_view text);

// One account block of `loginusers.vdf`.
struct SteamLogin {
    std::string id;          // 17 digits beginning "7656119"
    std::string name;        // PersonaName, "" when the block has none
    std::uint64_t rank = 0;  // the largest u64 for MostRecent "1", else Timestamp (0 if bad)
};
std::vector<SteamLogin> parse_login_users(std::string_view text);

struct SteamAccount {
    std::string steam_id;  // 64-bit Steam id as decimal text
    std::string name;      // persona name, "" when unknown
    bool operator==(const SteamAccount&) const = default;
};

// The account used on this computer: the active user when there is one (named from `logins`
// when listed there), else the login with the highest rank (the later one on a tie), else none.
std::optional<SteamAccount> choose_steam_account(std::optional<std::uint32_t> active_user,
                                                 const std::vector<SteamLogin>& logins);

// `choose_steam_account` over the host's active user and the first Steam root whose
// `config/loginusers.vdf` lists at least one account.
std::optional<SteamAccount> active_steam_account(const platform::SteamHost& host);

// The whole text of a small UTF-8 file (at most `limit` bytes); none when it is missing,
// unreadable, bigger, or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path,
                                          std::uintmax_t limit = 16 * 1024 * 1024);

}  // namespace tevra::core
