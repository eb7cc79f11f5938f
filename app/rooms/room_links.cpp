#include "app/rooms/room_links.h"

#include <limits>

#include "app/commands/dispatcher.h"
#include "app/rooms/rooms_state.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace tevra::app {
namespace {

// The value of one hex digit in either case, or -1 for any other character.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '+' becomes a space and %XX its byte; a '%' without two hex digits after it stays as it is, so
// "%zz" passes unchanged. The result is raw bytes, not checked as UTF-8.
std::string decode_query_value(std::string_view v) {
    std::string bytes;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '+') {
            bytes += ' ';
        } else if (v[i] == '%' && i + 2 < v.size() && hex_value(v[i + 1]) >= 0 &&
                   hex_value(v[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2]));
            i += 2;
        } else {
            bytes += v[i];
        }
    }
    return bytes;
}

std::string trim_spaces(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The first `count` characters of `s` for the log, control characters written as \xNN so that a
// link cannot forge or break log lines; bidirectional formatting characters left out, so that it
// cannot make its text read differently either.
std::string first_chars_for_log(std::string_view s, std::size_t count) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0, n = 0;
    // count counts the code points written; skipped bidirectional characters do not use it up.
    while (i < s.size() && n < count) {
        const base::Utf8Char c = base::decode_utf8(s, i);
        i += c.length;
        const char32_t cp = c.cp;
        if (base::is_bidi_control(cp)) continue;
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) {
            out += "\\x";
            out += hex[(cp >> 4) & 0xF];
            out += hex[cp & 0xF];
        } else {
            base::append_utf8(out, cp);
        }
        ++n;
    }
    return out;
}

// The largest id the page can hold exactly: it keeps room ids as JavaScript numbers.
constexpr std::uint64_t kLargestExactRoomId = 9007199254740991ull;  // 2^53 - 1

}  // namespace

std::string clean_room_name(std::string_view text) {
    std::string out;
    std::size_t i = 0, kept = 0;
    // At most 64 code points are kept; control and bidirectional characters are dropped without
    // counting, so "a\tb" gives "ab".
    while (i < text.size() && kept < 64) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.length;
        const char32_t cp = c.cp;
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || base::is_bidi_control(cp)) continue;
        base::append_utf8(out, cp);
        ++kept;
    }
    return out;
}

std::optional<RoomLink> parse_room_link(std::string_view raw) {
    return read_room_link(raw, nullptr);
}

std::optional<RoomLink> read_room_link(std::string_view raw, std::string* why) {
    std::string link = trim_spaces(raw);
    std::string_view s = link;
    if (!base::starts_with_ascii_nocase(s, "tevra://")) return std::nullopt;
    s.remove_prefix(8);
    auto q = s.find('?');
    std::string_view path = s.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view() : s.substr(q + 1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.size() < 5 || path[4] != '/' || !base::equals_ascii_nocase(path.substr(0, 4), "join"))
        return std::nullopt;
    std::string_view id_text = path.substr(5);
    // Digits only, 1 to 20 of them; the overflow test rejects a 20-digit value above the 64-bit
    // maximum before it can wrap.
    if (id_text.empty() || id_text.size() > 20) return std::nullopt;
    std::uint64_t id = 0;
    for (char c : id_text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (id > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        id = id * 10 + digit;
    }
    if (id == 0) return std::nullopt;
    // Only this rejection carries a reason in why; every other one leaves it empty.
    if (id > kLargestExactRoomId) {
        if (why) *why = "the room id is above " + std::to_string(kLargestExactRoomId);
        return std::nullopt;
    }

    RoomLink out;
    out.id = id;
    bool game_found = false;
    // Pieces are split on '&'. A later name= overwrites an earlier one, while the first recognised
    // game= stays: "?name=Bob+x&game=Vanilla&game=tevra" gives name "Bob x" and game "vanilla".
    // Without a query, the single empty piece matches nothing.
    while (true) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (piece.substr(0, 5) == "name=")
            out.name = clean_room_name(decode_query_value(piece.substr(5)));
        if (!game_found && piece.substr(0, 5) == "game=") {
            std::string_view g = piece.substr(5);
            if (base::equals_ascii_nocase(g, "vanilla"))
                out.game = "vanilla", game_found = true;
            else if (base::equals_ascii_nocase(g, "tevra"))
                out.game = "tevra", game_found = true;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

void handle_room_link(App& app, std::string_view link) {
    std::string why;
    auto parsed = read_room_link(link, &why);
    if (!parsed) {
        // At most the first 200 characters of a link not understood are logged.
        append_log_line("rooms: link not understood: " + first_chars_for_log(link, 200) +
                        (why.empty() ? "" : " (" + why + ")"));
        return;
    }
    // The id goes to the page as decimal text, here and in room_link_take.
    std::string id = std::to_string(parsed->id);
    append_log_line("rooms: link to join room " + id + " (" + parsed->name +
                    (parsed->game.empty() ? "" : ", " + parsed->game) + ")");
    // Stored as well as emitted, so room_link_take can still hand it over later; a newer link
    // replaces the stored one.
    app.rooms().pending_room_link.set(*parsed);
    app.emit_event("room_link", {{"id", id}, {"name", parsed->name}, {"game", parsed->game}});
}

void on_deep_link_urls(App& app, const std::vector<std::string>& urls) {
    // The window is shown once for the whole batch, before its links are handled in order.
    if (app.has_shell()) app.shell().show_main_window();
    for (const auto& url : urls) handle_room_link(app, url);
}

void register_room_link_commands(CommandTable& table) {
    table.set_handler("room_link_take", [](App& app, const Args&) -> Answer {
        // Taking and clearing happen inside one with call, so a link is handed over at most once;
        // with none stored the answer is null.
        auto taken = app.rooms().pending_room_link.with([](std::optional<RoomLink>& p) {
            auto out = std::move(p);
            p.reset();
            return out;
        });
        if (!taken) return nlohmann::json(nullptr);
        return nlohmann::json{
            {"id", std::to_string(taken->id)}, {"name", taken->name}, {"game", taken->game}};
    });
}

}  // namespace tevra::app
