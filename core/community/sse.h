// The subset of the server-sent event format the community event stream uses: "event:" names
// the next event (a later one replaces an earlier), "data:" lines are joined without a separator,
// an empty line ends the event; everything else (comments, "id:", "retry:") is ignored. An event
// without a name, or whose data is not one JSON value, is dropped. Also the per-room resume ids
// that the next connection sends back as `after`.
//
// `SseParser` belongs to one connection and one thread. `RoomMessageIds` may be used from any
// thread (it has its own lock, held only for one update or one read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tevra::core {

struct SseEvent {
    std::string name;
    nlohmann::json data;
};

class SseParser {
public:
    // Data of one event beyond this many bytes makes the event be dropped (hostile input).
    static constexpr std::size_t kMaxDataBytes = 4 * 1024 * 1024;

    // Takes one line without its line end; answers the event an empty line completes.
    std::optional<SseEvent> feed_line(std::string_view line);

    // Why the last completed event was refused as hostile (its data nested too deeply or too
    // large), once; none when it was not. Data that is merely not JSON is dropped silently.
    std::optional<std::string> take_refusal();

private:
    std::optional<std::string> refusal_;
    std::string name_;
    std::string data_;
    bool data_overflow_ = false;
};

// The highest chat message id seen per room, for the rooms chatted in most recently; rooms in
// the byte order of their names. The rooms come from the service's messages, so what is kept is
// bounded: at most `kMaxRooms` rooms, each name at most `kMaxRoomNameBytes` long (a message of a
// longer name is not noted). When a new room comes and the list is full, the room whose last
// message came longest ago goes. So the `after` text always fits one request line.
class RoomMessageIds {
public:
    // The service has three rooms ("all", "ru", "en") with names of two or three bytes; 32 rooms
    // of up to 64 bytes hold any real use ten times over, and even with every byte of every name
    // percent-encoded their `after` text (`kMaxAfterTextBytes`, under 7 KB) leaves the stream's
    // request line below the 8 KB that servers commonly take.
    static constexpr std::size_t kMaxRooms = 32;
    static constexpr std::size_t kMaxRoomNameBytes = 64;
    // "%XX" per byte of the name, ":", an id of up to 20 digits, and the "," between rooms.
    static constexpr std::size_t kMaxAfterTextBytes =
        kMaxRooms * (3 * kMaxRoomNameBytes + 1 + 20) + (kMaxRooms - 1);
    static_assert(kMaxAfterTextBytes < 7 * 1024);

    // Raises the room's id when the message's "room" is a text of at most `kMaxRoomNameBytes`
    // and its "id" an integer >= 0, and counts the room as the most recently active; anything
    // else is ignored.
    void note(const nlohmann::json& message);
    // "room:id,room:id" in room order, each room name percent-encoded; "" when none. At most
    // `kMaxAfterTextBytes` long.
    std::string after_text() const;
    std::map<std::string, std::uint64_t> snapshot() const;

private:
    struct Room {
        std::uint64_t id = 0;
        std::uint64_t last_noted = 0;  // the `notes_` count when a message of it last came
    };
    mutable std::mutex mutex_;
    std::map<std::string, Room> rooms_;
    std::uint64_t notes_ = 0;
};

}  // namespace tevra::core
