/*
 * Signs the player in to the community service and out again, and reports the sign-in state. A
 * local sign-in posts this computer's Steam account and a salted device id. A browser sign-in
 * opens the service's login page with a random nonce, then polls the claim address until the
 * service accepts, reports an error, the attempt is cancelled or the polls run out. An accepted
 * answer is stored in Settings under the settings lock, which also bumps account_generation.
 * login_generation is bumped by each new browser attempt and by cancel_login, and any bump makes
 * older attempts stop. Logout clears the stored account at once and tells the service later on a
 * worker.
 */
#include "app/community/sign_in.h"

#include <thread>

#include "app/community/community_client.h"
#include "app/community/community_state.h"
#include "app/game/game_host.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/settings.h"
#include "app/runtime/version.h"
#include "base/hex_text.h"
#include "base/json_read.h"
#include "base/log_text.h"
#include "core/http/url.h"
#include "core/update/cdc.h"
#include "platform/machine_id.h"
#include "platform/random.h"

namespace tevra::app {
namespace {

using std::chrono::milliseconds;

// Fixed for the program: the service knows a computer by the device id made with it.
constexpr std::string_view kDeviceSalt = "tevra-device-01";
static_assert(kDeviceSalt.size() == 15);

std::string text_of(const nlohmann::json& answer, const char* key) {
    return base::text_or_empty(base::member(answer, key));
}

// Only a JSON true counts, so "ok": 1 or "ok": "true" is not an acceptance.
bool accepted(const nlohmann::json& answer) {
    return base::member(answer, "ok") == nlohmann::json(true);
}

// An answer that is not readable JSON becomes null. text_of then gives empty texts for it, and
// accepted gives false.
nlohmann::json parsed_or_null(const CommunityAnswer& answer) {
    auto value = answer_json(answer);
    return value ? *value : nlohmann::json();
}

// A text that may hold the nonce (an opener's error names the URL) with the nonce cut to the
// 8 digits the log may show.
std::string without_secret(std::string text, const std::string& secret) {
    // An empty secret would match at every position and scatter "..." through the text.
    if (secret.empty()) return text;
    const std::string shown = secret.substr(0, 8) + "...";
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), shown);
        // The search goes on after the inserted short form, so the text that was just put in is
        // not scanned again.
        at += shown.size();
    }
    return text;
}

// A persona name as a quoted string for the log: quotes and backslashes escaped, control
// characters as escapes.
std::string quoted(const std::string& name) { return nlohmann::json(name).dump(); }

// Configured means at least one community host is ranked.
bool configured(App& app) { return !ranked_community_hosts(app).empty(); }

}  // namespace

// signed_in only says the stored token passes the local check, not that the service still accepts
// it. local_name is empty when no Steam account was found.
nlohmann::json community_status_of(const Settings& settings, bool is_configured,
                                   const std::optional<core::SteamAccount>& local) {
    return {{"avatar", settings.c_avatar},
            {"configured", is_configured},
            {"local_found", local.has_value()},
            {"local_name", local ? local->name : std::string()},
            {"name", settings.c_name},
            {"signed_in", check_sign_in_token(settings.c_token).ok()},
            {"steam", settings.c_steam}};
}

nlohmann::json c_status_now(App& app) {
    // Steam's files and the rankings are read before the settings lock, which is held only to
    // build the answer.
    const auto local = core::active_steam_account(*app.game_host.steam);
    const bool is_configured = configured(app);
    return app.user_settings.with(
        [&](const Settings& s) { return community_status_of(s, is_configured, local); });
}

Result<nlohmann::json> store_sign_in(App& app, const nlohmann::json& answer,
                                     std::optional<std::uint64_t> login_generation) {
    const std::string token = text_of(answer, "token");
    // The token is sent in a request header as it is: one that could split the header or
    // outgrow it is refused here, before it is stored.
    if (Status usable = check_sign_in_token(token); !usable) return usable.error();
    const auto local = core::active_steam_account(*app.game_host.steam);
    const bool is_configured = configured(app);
    bool superseded = false;
    auto status = app.user_settings.with([&](Settings& s) {
        // The generation is checked inside the settings lock. A cancel or a new click made between
        // the claim and this point wins, and nothing is stored.
        if (login_generation && app.community().login_generation.load() != *login_generation) {
            superseded = true;
            return nlohmann::json();
        }
        s.c_token = token;
        s.c_steam = text_of(answer, "steam");
        s.c_name = text_of(answer, "name");
        s.c_avatar = text_of(answer, "avatar");
        // The settings are saved while the lock is held, then account_generation is bumped so that
        // readers of the account see a change.
        save_settings(s);
        app.community().account_generation.fetch_add(1);
        return community_status_of(s, is_configured, local);
    });
    // The caller tells a superseded attempt apart by the message "cancelled".
    if (superseded) return Error::other("cancelled");
    return status;
}

std::string device_id_of(const std::optional<std::string>& machine_id) {
    // A missing or empty machine id gives the empty device id, which the log shows as "-".
    if (!machine_id || machine_id->empty()) return "";
    std::string input(kDeviceSalt);
    input += *machine_id;
    // The salt is put before the machine id and the whole is hashed with SHA-256. Only the first
    // 16 bytes of the digest are turned into hex.
    auto digest = core::sha256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    return core::sha_hex(std::span<const std::uint8_t>(digest.data(), 16));
}

Result<nlohmann::json> sign_in_local(App& app, const std::string& token) {
    const auto account = core::active_steam_account(*app.game_host.steam);
    // No Steam account is not an error. The caller gets an answer with ok false and no_steam true,
    // which the page can show.
    if (!account) {
        append_log_line(
            "local: no Steam account found on this computer (loginusers.vdf / ActiveUser)");
        return nlohmann::json{{"error", "no Steam account found on this computer"},
                              {"no_steam", true},
                              {"ok", false}};
    }
    const std::string device = device_id_of(platform::machine_guid());
    // Only the first 8 characters of the device id are logged.
    append_log_line("local: steam " + account->steam_id + " name " + quoted(account->name) +
                    " device " + (device.empty() ? std::string("-") : device.substr(0, 8)));

    CommunityCall call;
    call.method = CommunityCall::Method::Post;
    call.path = "/ladder/api/c/local";
    call.body = {{"device", device},
                 {"launcher", launcher_version()},
                 {"name", account->name},
                 {"os", "linux"},
                 {"steam", account->steam_id}};
    call.with_token = true;
    call.token = token;
    call.time_limit = milliseconds(20000);
    auto answer = call_community(app, call, [](const HostFailure& failure) {
        append_log_line("local: " + failure.host +
                        " failed: " + base::escape_control(failure.error));
    });
    // An error means no host answered at all. Any answer, even a refusal, comes back as its JSON,
    // or as null when it is unreadable.
    if (!answer) return answer.error();
    nlohmann::json value = parsed_or_null(*answer);
    const nlohmann::json ok =
        value.is_object() && value.contains("ok") ? value["ok"] : nlohmann::json();
    append_log_line("local: " + answer->host + " -> ok=" + ok.dump() + " " +
                    base::escape_control(text_of(value, "error")));
    return value;
}

Result<nlohmann::json> local_sign_in(App& app) {
    auto answer = sign_in_local(app, "");
    if (!answer) return answer.error();
    // A refusal goes back to the caller as the service's answer, and nothing is stored.
    if (!accepted(*answer)) return *answer;
    return store_sign_in(app, *answer);
}

Result<nlohmann::json> browser_sign_in(App& app) {
    auto& community = app.community();
    const auto hosts = ranked_community_hosts(app);
    if (hosts.empty()) return Error::other(kNotConfiguredText);
    std::string page_host = hosts.front();
    while (!page_host.empty() && page_host.back() == '/') page_host.pop_back();
    // fetch_add returns the old value, so adding 1 gives this attempt's own number. Any later bump
    // from cancel_login or another click makes it stale.
    const std::uint64_t generation = community.login_generation.fetch_add(1) + 1;

    const auto bytes = platform::random_bytes(24);
    // The nonce is the 24 random bytes as hex, 48 characters. Only its first 8 ever reach the log.
    if (bytes.size() != 24) return Error::other("the system's random source failed");
    const std::string nonce = base::lower_hex(bytes);

    append_log_line("browser: opening " + page_host + "/ladder/api/c/login (nonce " +
                    nonce.substr(0, 8) + ")");
    const std::string url = page_host + "/ladder/api/c/login?nonce=" + core::percent_encode(nonce);
    if (auto opened = app.shell().open_url(url); !opened) {
        // The opener's message may quote the whole address, so the nonce is cut before the message
        // is logged or returned.
        const std::string why = without_secret(opened.error().message, nonce);
        append_log_line("browser: could not open: " + why);
        return Error::other(why);
    }

    const auto interval = app.timings().claim_poll_interval();
    const auto slice = app.timings().stream_wake();
    // Each round waits one claim_poll_interval first, then asks for the claim once, for
    // claim_poll_count rounds at most.
    for (unsigned poll = 0; poll < app.timings().claim_poll_count(); ++poll) {
        // Sleeps in short slices so that a cancel or the end of the program is seen soon.
        const auto until = std::chrono::steady_clock::now() + interval;
        while (std::chrono::steady_clock::now() < until &&
               community.login_generation.load() == generation && !community.closing.load()) {
            // Each sleep is the shorter of one stream_wake slice and the time left, so the wait
            // never runs past its interval.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                slice, until - std::chrono::steady_clock::now()));
        }
        if (community.login_generation.load() != generation || community.closing.load()) {
            append_log_line("browser: cancelled (Cancel or a new click)");
            return Error::other("cancelled");
        }

        // The claim goes to the host that served the sign-in page; the others only when it
        // does not answer.
        std::vector<std::string> order{page_host};
        for (const auto& h : ranked_community_hosts(app)) {
            if (h != hosts.front()) order.push_back(h);
        }
        CommunityCall claim;
        claim.path = "/ladder/api/c/claim?nonce=" + core::percent_encode(nonce);
        claim.time_limit = milliseconds(10000);
        claim.hosts = order;
        auto answer = call_community(app, claim, [](const HostFailure& failure) {
            append_log_line("browser: claim at " + failure.host +
                            " failed: " + base::escape_control(failure.error));
        });
        // No host answering is not a failure; the next round asks again.
        if (!answer) continue;
        nlohmann::json value = parsed_or_null(*answer);
        if (accepted(value)) {
            append_log_line("browser: signed in as " +
                            base::escape_control(text_of(value, "steam")));
            // The generation is passed so that a cancel made right now still stops the store.
            auto status = store_sign_in(app, value, generation);
            if (!status) {
                if (status.error().message == "cancelled") {
                    append_log_line("browser: cancelled (Cancel or a new click)");
                } else {
                    append_log_line("browser: claim error " +
                                    base::escape_control(status.error().message));
                }
                return status.error();
            }
            // Registers this computer's Steam account and device under the new token; its
            // result does not change the sign-in (it logs its own lines).
            (void)sign_in_local(app, text_of(value, "token"));
            return status;
        }
        // An error from the service ends the polling at once. An answer with neither acceptance
        // nor error means the sign-in is still pending, so polling goes on.
        if (auto found = base::text_at(value, "error")) {
            const std::string error = *found;
            append_log_line("browser: claim error " +
                            base::escape_control(without_secret(error, nonce)));
            return Error::other(error);
        }
    }
    append_log_line(
        "browser: no answer from Steam in 5 minutes (the Steam page did not come back - blocked, "
        "closed or not signed in)");
    return Error::other("timeout");
}

// A running browser sign-in sees the new generation within one sleep slice and stops, and
// store_sign_in refuses its result.
void cancel_login(App& app) { app.community().login_generation.fetch_add(1); }

nlohmann::json logout(App& app) {
    const auto local = core::active_steam_account(*app.game_host.steam);
    const bool is_configured = configured(app);
    std::string old_token;
    // The account is cleared and saved under the lock, so the player is signed out before the
    // service hears of it.
    auto status = app.user_settings.with([&](Settings& s) {
        old_token = std::exchange(s.c_token, std::string());
        // A stored token that fails the check never counted as a sign-in: it goes nowhere.
        if (!check_sign_in_token(old_token)) old_token.clear();
        s.c_steam.clear();
        s.c_name.clear();
        s.c_avatar.clear();
        save_settings(s);
        app.community().account_generation.fetch_add(1);
        return community_status_of(s, is_configured, local);
    });
    // The service is told in the background; the player is signed out here at once.
    App* owner = &app;
    // The task captures a pointer to the app and a copy of the old token, since the settings no
    // longer hold it. The call's result is ignored.
    app.workers().submit([owner, old_token] {
        CommunityCall call;
        call.method = CommunityCall::Method::Post;
        call.path = "/ladder/api/c/logout";
        call.with_token = true;
        call.token = old_token;
        call.time_limit = milliseconds(10000);
        call.demotes = [](long, bool) { return false; };
        (void)call_community(*owner, call);
    });
    return status;
}

}  // namespace tevra::app
