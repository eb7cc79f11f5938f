// The one way every area calls the community service: the hosts of `api_host_list` in
// reachability order, one request per host with the call's own time limit, the first answer below
// 400 wins whatever it says; a transport failure or a 502, 503 or 504 also demotes that host in
// the ranking; other error statuses only move on to the next host. When every host failed the
// call fails with the last error text (a transport failure in a player's words, its technical
// detail written to the log); without any host with the caller's "not configured" text.
//
// The sign-in token travels only in request bodies that ask for it, and only to a host allowed
// to receive it (https, or plain http to a loopback address); a token-carrying request follows
// redirects only within the same origin. Error texts never show a URL's query.
//
// Any thread but the event loop's (every call blocks until its hosts have answered or failed).
// Takes the settings lock only to copy the token.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

inline constexpr const char* kNotConfiguredText = "the server is not configured in this build";

struct CommunityCall {
    enum class Method { Get, Post };
    Method method = Method::Get;
    // Below the base URL, beginning with "/", query included and already encoded.
    std::string path;
    // The body of a POST: an object (keys written in byte order, compact). Ignored for a GET.
    nlohmann::json body = nlohmann::json::object();
    // Put the stored sign-in token into the body's "token" (the empty text for a host that may
    // not receive it, or while signed out). A token the caller set is replaced.
    bool with_token = false;
    // The token to use instead of the stored one (the sign-in's own calls).
    std::optional<std::string> token;
    // The time limit of one request, unscaled (the timings scale it).
    std::chrono::milliseconds time_limit{15000};
    std::string no_host_text = kNotConfiguredText;
    // The hosts to ask, in order, instead of the ranked list (a sign-in claims at its own host
    // first).
    std::optional<std::vector<std::string>> hosts;
    // Whether a failure of this kind demotes the host (the call pattern's rule by default).
    std::function<bool(long status, bool transport_failure)> demotes;
};

// The answer of the host that answered below 400.
struct CommunityAnswer {
    std::string host;  // its base URL as the host list holds it
    long status = 0;
    // The body as text; empty when it was not UTF-8 or was too long.
    std::string text;
    // Why the body cannot be read ("larger than 10 MiB", "not text"); empty when it can.
    std::string unreadable;
};

// A host that failed a call.
struct HostFailure {
    std::string host;
    std::string error;  // the error text
    // False when the host surely never saw the request (no connection was made), so a call that
    // changes something may go to another host without acting twice.
    bool request_sent = false;
};

// Told of every host that failed before the next one is tried.
using HostFailureHook = std::function<void(const HostFailure& failure)>;

// The community hosts in reachability order, taken now.
std::vector<std::string> ranked_community_hosts(App& app);

// The service's tokens are far shorter; the cap bounds what settings.json and every request
// that carries the token can hold.
inline constexpr std::size_t kMaxSignInTokenBytes = 4096;

// Whether a sign-in token may be kept and sent: 1 to `kMaxSignInTokenBytes` bytes of printable
// ASCII without spaces (0x21-0x7E), since it goes into the event stream's request header as it
// is. Else the error the player reads: "the server sent no token", or "the server sent an unusable
// sign-in token (...)" saying why.
Status check_sign_in_token(std::string_view token);

// The stored sign-in token (copied under the settings lock); "" when none is stored or the stored
// one fails `check_sign_in_token` (it counts as signed out and goes nowhere).
std::string stored_token(App& app);

// Runs the call pattern for one call.
Result<CommunityAnswer> call_community(App& app, const CommunityCall& call,
                                       const HostFailureHook& on_failure = {});

// An answer's text as JSON, read by the one reader of outside JSON (its depth checked before
// parsing); else "{whose} answer could not be read ({why})", e.g. whose "the code-hosting
// service's" and why `unreadable` ("larger than 10 MiB", "not text"), "not JSON" or "nested
// deeper than 64 levels".
Result<nlohmann::json> read_answer_json(std::string_view text, std::string_view unreadable,
                                        std::string_view whose);

// The answer as JSON, read by the one reader of outside JSON (its depth checked before parsing),
// or the error "the community service's answer could not be read ({why})" with why "larger
// than 10 MiB", "not text", "not JSON" or "nested deeper than 64 levels".
Result<nlohmann::json> answer_json(const CommunityAnswer& answer);

// The default demotion rule: a transport failure or a 502, 503 or 504.
bool demotes_host(long status, bool transport_failure);

}  // namespace tevra::app
