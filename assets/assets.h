// The embedded user interface: every file listed in ui/assets.txt, Brotli-compressed at build
// time by tools/embed_assets into a table sorted by key, with the script hashes that the content
// security policy of the pages names. Read-only data; any thread. Decoding and the serving rules
// are app/runtime/assets.h.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tevra::assets {

struct Entry {
    // The file's path below ui/, beginning with "/".
    std::string_view key;
    // The Brotli-compressed bytes.
    const unsigned char* data;
    std::size_t size;
    // The size of the file itself.
    std::size_t plain_size;
};

struct PageScriptHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

// Every file, sorted by key (byte order).
std::span<const Entry> entries();
// "'sha256-{base64}'" of every script file (line ends made LF first), in ascending text order.
std::span<const std::string_view> script_hashes();
// The hashes of the inline scripts of each HTML page.
std::span<const PageScriptHashes> page_script_hashes();

}  // namespace tevra::assets
