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

// The highest chat message id seen per room; rooms in the byte order of their names.
class RoomMessageIds {
public:
    // Raises the room's id when the message's "room" is a text and its "id" an integer >= 0;
    // anything else is ignored.
    void note(const nlohmann::json& message);
    // "room:id,room:id" in room order, each room name percent-encoded; "" when none.
    std::string after_text() const;
    std::map<std::string, std::uint64_t> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> ids_;
};

}  // namespace tevra::core
