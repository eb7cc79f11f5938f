/*
 * Turns the stream's lines into named JSON events and keeps the highest message id seen per room.
 * SseParser gathers the name and data across calls until an empty line, checks the data against
 * size and nesting limits, parses it and resets; a refusal waits until it is taken. RoomMessageIds
 * changes and reads its bounded map only under its mutex.
 */
#include "core/community/sse.h"

#include <utility>

#include "base/json_nesting.h"
#include "base/json_read.h"
#include "base/unicode_text.h"
#include "core/http/url.h"

namespace tevra::core {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// `text` without the white space at its start (Unicode white space, as the trimming helper).
std::string_view trim_start(std::string_view text) {
    // Only the start is cut: the result runs from the first non-space character to the end of
    // `text`, so white space at the end stays in the data.
    std::string trimmed = base::trim_unicode_space(text);
    if (trimmed.empty()) return {};
    return text.substr(text.find(trimmed));
}

}  // namespace

std::optional<SseEvent> SseParser::feed_line(std::string_view line) {
    if (line.size() >= 6 && starts_with(line, "event:")) {
        name_ = base::trim_unicode_space(line.substr(6));
        return std::nullopt;
    }
    if (line.size() >= 5 && starts_with(line, "data:")) {
        std::string_view rest = trim_start(line.substr(5));
        // Once the total would pass 4 MiB, the gathered data is discarded. The flag keeps later
        // data lines of the same event out, and the event is refused at its empty line.
        if (data_.size() + rest.size() > kMaxDataBytes) {
            data_overflow_ = true;
            data_.clear();
        } else if (!data_overflow_) {
            data_.append(rest);
        }
        return std::nullopt;
    }
    if (!line.empty()) return std::nullopt;

    std::optional<SseEvent> event;
    // An event with no name is dropped whatever its data, and without a refusal.
    if (!name_.empty() && data_overflow_) {
        refusal_ = "an event was dropped: its data is larger than " +
                   std::to_string(kMaxDataBytes >> 20) + " MiB";
    } else if (!name_.empty()) {
        // Depth is checked before parsing, so deeply nested data never reaches the JSON parser.
        if (base::json_nesting_depth(data_, base::kMaxOutsideJsonDepth) >
            base::kMaxOutsideJsonDepth) {
            refusal_ = "an event was dropped: its data is nested deeper than " +
                       std::to_string(base::kMaxOutsideJsonDepth) + " levels";
        } else if (auto value = base::parse_outside_json(data_)) {
            event = SseEvent{name_, std::move(*value)};
        }
    }
    // Reset on every empty line, whether the event was answered, refused or dropped.
    name_.clear();
    data_.clear();
    data_overflow_ = false;
    return event;
}

std::optional<std::string> SseParser::take_refusal() {
    return std::exchange(refusal_, std::nullopt);
}

void RoomMessageIds::note(const nlohmann::json& message) {
    auto room = base::text_at(message, "room");
    // Integers only: 0 or more (a float such as 5.0 is not an id).
    auto value = base::unsigned_of(base::member(message, "id"));
    if (!room || !value || room->size() > kMaxRoomNameBytes) return;
    std::lock_guard lock(mutex_);
    auto found = rooms_.find(*room);
    if (found == rooms_.end()) {
        // Drops the room with the smallest `last_noted`, the one noted longest ago: with 32 rooms
        // kept, a 33rd new room takes its place.
        if (rooms_.size() >= kMaxRooms) {
            // At most `kMaxRooms` entries: a scan is cheaper than keeping a second order.
            auto oldest = rooms_.begin();
            for (auto it = rooms_.begin(); it != rooms_.end(); ++it) {
                if (it->second.last_noted < oldest->second.last_noted) oldest = it;
            }
            rooms_.erase(oldest);
        }
        found = rooms_.emplace(*room, Room{}).first;
    }
    Room& slot = found->second;
    // The id only rises: an older message noted later leaves the higher id in place.
    if (*value > slot.id) slot.id = *value;
    slot.last_noted = ++notes_;
}

std::string RoomMessageIds::after_text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [room, slot] : rooms_) {
        if (!out.empty()) out += ',';
        out += percent_encode(room) + ":" + std::to_string(slot.id);
    }
    return out;
}

std::map<std::string, std::uint64_t> RoomMessageIds::snapshot() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::uint64_t> out;
    for (const auto& [room, slot] : rooms_) out.emplace(room, slot.id);
    return out;
}

}  // namespace tevra::core
