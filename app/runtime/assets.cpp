/*
 * Serves the embedded page files. A key is found by binary search in the embedded table, and its
 * Brotli bytes are decoded into a buffer of the recorded plain size. serve_asset maps a request
 * path to a key, tries fall-backs ending at the entry page, picks the content type and adds the
 * script policy to HTML answers.
 */
#include "app/runtime/assets.h"

#include <brotli/decode.h>
#include <algorithm>

#include "assets/assets.h"

namespace tevra::app {
namespace {

const assets::Entry* find_entry(std::string_view key) {
    auto all = assets::entries();
    // lower_bound needs entries() sorted ascending by key; otherwise present keys can be missed.
    auto it =
        std::lower_bound(all.begin(), all.end(), key,
                         [](const assets::Entry& e, std::string_view k) { return e.key < k; });
    if (it == all.end() || it->key != key) return nullptr;
    return &*it;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '%' is decoded only when two characters follow and both are hex digits; otherwise it
        // is kept as written, so "%4" at the end or "%zz" stay literal.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]);
            int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For "%2F": hi 2, lo 15, byte 47, a slash.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The type of a file: from its first bytes where they say it (pictures, fonts), else from its
// name's extension. Text types carry their character set.
std::string content_type(std::string_view key, std::string_view bytes) {
    auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    // Leading bytes win over the extension, so a PNG named .txt is still image/png.
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts(std::string_view("\x00\x01\x00\x00", 4)) || starts("true"))
        return "application/font-sfnt";
    if (starts("OTTO")) return "font/otf";
    if (starts("wOF2")) return "font/woff2";
    if (starts("wOFF")) return "font/woff";
    auto dot = key.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "txt") return "text/plain; charset=utf-8";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/vnd.microsoft.icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "ttf") return "application/font-sfnt";
    return "application/octet-stream";
}

}  // namespace

std::optional<std::string> lookup_asset(std::string_view key) {
    const assets::Entry* e = find_entry(key);
    if (e == nullptr) return std::nullopt;
    // A failed decode, or one yielding a length other than the recorded size, gives no asset
    // rather than a short or padded one.
    std::string out(e->plain_size, '\0');
    std::size_t size = out.size();
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    if (BrotliDecoderDecompress(e->size, e->data, &size, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != e->plain_size) {
        return std::nullopt;
    }
    return out;
}

std::string page_policy(std::string_view key) {
    std::string policy(kContentSecurityPolicy);
    policy += "; script-src 'self'";
    // Hashes shared by every page come first, then those listed for this exact key.
    for (auto h : assets::script_hashes()) {
        policy += ' ';
        policy += h;
    }
    for (const auto& page : assets::page_script_hashes()) {
        if (page.page != key) continue;
        for (auto h : page.hashes) {
            policy += ' ';
            policy += h;
        }
    }
    return policy;
}

AssetResponse serve_asset(std::string_view request_path, std::string_view origin) {
    std::string_view raw = request_path;
    // Query and fragment are cut before decoding, so an encoded '?' (%3F) stays part of the path.
    raw = raw.substr(0, raw.find_first_of("?#"));
    std::string path = percent_decode(raw);
    // One leading and one trailing slash are dropped: "/rooms/" becomes "/rooms", and "/" or ""
    // becomes "/index.html".
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) path = "index.html";
    std::string key = "/" + path;

    std::string found;
    std::optional<std::string> bytes;
    // For "/rooms" the tries are "/rooms", "/rooms.html", "/rooms/index.html", then "/index.html".
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        bytes = lookup_asset(candidate);
        if (bytes) {
            found = candidate;
            break;
        }
    }

    AssetResponse r;
    // Reached only when even the entry page fails to decode or is absent.
    if (!bytes) {
        r.status = 500;
        r.content_type = "text/plain";
        r.body = "asset not found: " + path;
        r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
        return r;
    }
    r.content_type = content_type(found, *bytes);
    // Keyed by the file actually found, so a fall-back carries the entry page's inline-script
    // hashes.
    if (ends_with(found, ".html"))
        r.headers.emplace_back("Content-Security-Policy", page_policy(found));
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    r.body = std::move(*bytes);
    return r;
}

}  // namespace tevra::app
