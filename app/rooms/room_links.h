// Room links of the program's `tevra://` URL scheme: a link the program was started with, or
// that a second start handed over, becomes the pending room link and is announced to the page
// with the `room_link` event; the page takes it with `room_link_take`. The launcher only parses,
// logs, stores and announces a link; it never joins on its own. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::app {

class App;
class CommandTable;

struct RoomLink {
    std::uint64_t id = 0;
    std::string name;
    // "vanilla", "tevra" or "".
    std::string game;
    bool operator==(const RoomLink&) const = default;
};

// The characters of `text` without the control characters U+0000-U+001F and U+007F-U+009F and
// without the bidirectional formatting characters (a right-to-left override would make the name,
// and what the page or the log shows after it, read differently), at most 64 of them. Invalid
// UTF-8 is read with U+FFFD in its place.
std::string clean_room_name(std::string_view text);

// Reads a join link ("tevra://join/{id}?name=...&game=..."); none when it is not understood.
// Ids above 2^53 - 1 are not understood: the page could not hold them exactly.
std::optional<RoomLink> parse_room_link(std::string_view link);
// The same, telling in `why` (when given) the reason of a refusal that the log should name.
std::optional<RoomLink> read_room_link(std::string_view link, std::string* why);

// Parses, logs, stores and announces one link; a link not understood is logged and dropped.
void handle_room_link(App& app, std::string_view link);

// The listener of the opened-link event: shows the window, then handles each link in order.
void on_deep_link_urls(App& app, const std::vector<std::string>& urls);

void register_room_link_commands(CommandTable& table);

}  // namespace tevra::app
