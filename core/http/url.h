// The launcher's one reader of URLs (libcurl's parser, so an address is read exactly as the
// HTTP client will read it) and the few things the callers ask of an address: its origin, where
// the sign-in token may travel, what a failure text may show of it, and how to put a value into
// its query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra::core {

// An absolute URL taken apart: scheme and host in lower case (an IPv6 host in brackets), the port
// always given (the scheme's own when the URL names none).
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// `url` read as an absolute URL, or resolved against the absolute `base` when one is given (a
// redirect's target against the address that answered); nothing when it does not parse.
std::optional<UrlParts> parse_url(std::string_view url, std::string_view base = {});

// True when the text parses as an absolute URL.
bool is_valid_url(std::string_view url);

// "scheme://host:port" of an absolute http(s) URL (resolved against `base` as `parse_url` does),
// lower case, the port always given; nothing when it is not one. Two URLs are of the same origin
// when these are equal.
std::optional<std::string> http_url_origin(std::string_view url, std::string_view base = {});

// The URL without its query and fragment: what error texts and log lines may show.
std::string url_without_query(std::string_view url);

// True when the sign-in token may travel to this URL: https, or plain http to a loopback address
// (127.0.0.0/8, ::1, "localhost") as the tests use.
bool token_may_go_to(std::string_view url);

// Percent-encodes every byte but the unreserved ones (RFC 3986: letters, digits, "-._~").
std::string percent_encode(std::string_view value);

}  // namespace tevra::core
