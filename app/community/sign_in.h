// Signing the player in to the community service and out again. Two ways in: the silent one asks
// the service to sign in this computer's Steam account (tied to a device id made from the machine
// id); the browser one opens the service's Steam sign-in page with a random one-time nonce and
// claims the sign-in with that nonce every 2 s for up to 5 minutes. The sign-in is kept in the
// four `c_` settings; every change raises `account_generation` so the event stream reconnects.
// A new browser sign-in or a cancel raises `login_generation`, which ends an older browser wait
// as "cancelled" and keeps its late answer from being stored.
//
// `community_status_of`, `c_status_now`, `logout` and `cancel_login` are quick (the event loop
// may call them; they look up Steam before taking the settings lock and hold it only to copy or
// change values). `browser_sign_in`, `sign_in_local` and `local_sign_in` block on the network:
// worker threads only. Nothing here logs the token or more than 8 digits of the nonce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/game/steam.h"

namespace tevra::app {

class App;
struct Settings;

// The `CommunityStatus` of the settings, with this computer's Steam account and whether any
// community host is known, both worked out by the caller. Signed in only with a stored token that
// passes `check_sign_in_token`.
nlohmann::json community_status_of(const Settings& settings, bool configured,
                                   const std::optional<core::SteamAccount>& local);

// `c_status`: the status now.
nlohmann::json c_status_now(App& app);

// Stores an accepted sign-in answer. Refused with the error of `check_sign_in_token` when the
// answer's token fails it ("the server sent no token" for none), and with "cancelled" when
// `login_generation` is given and the counter moved (checked under the settings lock, right
// before storing); the stored account is then untouched.
Result<nlohmann::json> store_sign_in(App& app, const nlohmann::json& answer,
                                     std::optional<std::uint64_t> login_generation = {});

// The device id: the first 16 bytes of SHA-256(salt + machine id) in hex; "" without a machine id.
std::string device_id_of(const std::optional<std::string>& machine_id);

// The silent sign-in call with `token` ("" for the silent sign-in itself, the new token to
// register this computer after a browser sign-in): the service's answer (null when it is not
// JSON), the no-Steam answer, or the last error text.
Result<nlohmann::json> sign_in_local(App& app, const std::string& token);

// `c_login_local`: the status when the service accepted, else its answer as it came.
Result<nlohmann::json> local_sign_in(App& app);

// `c_login`: opens the sign-in page and waits for the claim. Blocking.
Result<nlohmann::json> browser_sign_in(App& app);

// `c_login_cancel`.
void cancel_login(App& app);

// `c_logout`: forgets the sign-in, tells the service in the background, answers the status.
nlohmann::json logout(App& app);

}  // namespace tevra::app
