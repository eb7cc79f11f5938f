/*
 * Reads URLs with libcurl's URL handle and answers questions about them. parse_url sets the
 * optional base first and then the URL on one handle, so a relative URL is resolved against the
 * base, and reads back the scheme, host and port. http_url_origin and token_may_go_to build on
 * parse_url, while url_without_query and percent_encode work on the text alone.
 */
#include "core/http/url.h"

#include <curl/curl.h>

#include <memory>

#include "base/unicode_text.h"

namespace tevra::core {
namespace {

// Lets a unique_ptr free the handle on every return path.
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies one part out of the handle and frees libcurl's string; gives nothing when the part is
// absent or the call fails.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string out(text);
    curl_free(text);
    return out;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // 127.0.0.0/8 written as a dotted IPv4 address.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url, std::string_view base) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    if (!base.empty() &&
        curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    // Lower case here makes origins that differ only in case compare equal.
    return UrlParts{base::ascii_lower(*scheme), base::ascii_lower(*host), std::move(*port)};
}

bool is_valid_url(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    return u && curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
}

std::optional<std::string> http_url_origin(std::string_view url, std::string_view base) {
    auto parts = parse_url(url, base);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return std::nullopt;
    return parts->scheme + "://" + parts->host + ":" + parts->port;
}

std::string url_without_query(std::string_view url) {
    // With no ? or # in the text, the whole text is kept.
    return std::string(url.substr(0, url.find_first_of("?#")));
}

bool token_may_go_to(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && is_loopback_host(parts->host);
}

std::string percent_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits come first, then the low four: a space (0x20) becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace tevra::core
