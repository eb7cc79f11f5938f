// Where Steam lives on this machine: the folders it may be installed in and the account number of
// the user signed in to it now. On Windows both come from the registry; here Steam keeps its
// installation in the user's home and its registry in the text file `~/.steam/registry.vdf`.
// The folders are the candidates only: which of them hold a real installation is decided by the
// caller. Implementations hold no mutable state; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tevra::platform {

class SteamHost {
public:
    virtual ~SteamHost() = default;
    // The folders Steam may be installed in, in the order they are tried; none is checked here.
    virtual std::vector<std::filesystem::path> root_candidates() const = 0;
    // The 32-bit account number of the user Steam runs for now; none when the value is missing,
    // malformed or 0 (Steam runs for nobody).
    virtual std::optional<std::uint32_t> active_user() const = 0;
};

// Steam of the user whose home folder is `home`: the roots `~/.steam/steam`, `~/.steam/root`,
// `~/.local/share/Steam` and the Flatpak `~/.var/app/com.valvesoftware.Steam/.local/share/Steam`,
// and the value HKCU/Software/Valve/Steam/ActiveProcess/ActiveUser of `~/.steam/registry.vdf`.
class HomeSteamHost final : public SteamHost {
public:
    explicit HomeSteamHost(std::filesystem::path home);
    // The host of the user running this program ($HOME, else the password database's entry).
    static HomeSteamHost for_current_user();

    std::vector<std::filesystem::path> root_candidates() const override;
    std::optional<std::uint32_t> active_user() const override;

private:
    std::filesystem::path home_;
};

// Reads the account number out of the text of a `registry.vdf`. Exposed for tests.
std::optional<std::uint32_t> active_user_from_registry_text(const std::string& text);

}  // namespace tevra::platform
