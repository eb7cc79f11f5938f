// Serving the embedded user interface: lookup with decompression, and the rules that both shells
// follow when the page asks for a file (path to key, the fall-backs to the entry page, content
// types, the content security policy of HTML pages). Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevra::app {

// The configured content security policy of the pages, without their script-src.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' https: data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

// The decompressed bytes of the embedded file `key` ("/index.html"), or none. Each call decodes
// anew.
std::optional<std::string> lookup_asset(std::string_view key);

// The policy sent with the HTML page `key`: the configured one plus a script-src of 'self', the
// script hashes and the page's inline-script hashes.
std::string page_policy(std::string_view key);

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    // Headers besides Content-Type, in sending order.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request of the page for `request_path` (the path of the request URL as it came,
// percent-encoded, maybe with query and fragment) on the page's own `origin`.
AssetResponse serve_asset(std::string_view request_path, std::string_view origin);

}  // namespace tevra::app
