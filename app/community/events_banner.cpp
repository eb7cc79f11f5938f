#include "app/community/events_banner.h"

#include <optional>

#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "base/json_nesting.h"
#include "base/json_read.h"
#include "core/http/text_answer.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// What the makers read when they open the file, one example that is not shown, and one event.
constexpr std::string_view kBuiltinEvents = R"({
  "_readme": "Events shown in the launcher's banner: those running now or starting within 14 days. start and end: ISO 8601 times with their zone, e.g. 2026-05-01T18:00:00+03:00; end is optional. title: a text or an object from language code to text. info: up to 3 short lines, a list or an object from language code to a list. url: optional address the card opens. id: any unique text. The languages es, fr and de fall back to en.",
  "_example": {
    "id": "example-cup",
    "title": {"ru": "Пример кубка", "en": "Example cup"},
    "start": "2026-05-01T18:00:00+03:00",
    "end": "2026-05-03T22:00:00+03:00",
    "info": {"ru": ["Формат 1v1", "Призы"], "en": ["1v1 format", "Prizes"]},
    "url": "https://ladder.tevra.gg/stats/"
  },
  "events": [
    {
      "id": "tevra-open-2026",
      "title": {"ru": "Открытый турнир Tevra", "en": "Tevra Open"},
      "start": "2026-03-07T16:00:00+03:00",
      "end": "2026-03-08T22:00:00+03:00",
      "info": {"ru": ["1v1, все расы", "Запись в лаунчере"], "en": ["1v1, all races", "Sign up in the launcher"]},
      "url": "https://ladder.tevra.gg/ladder/"
    }
  ]
}
)";

// The "events" array of a usable events file, or none.
// The file comes from the code host or from the cache a host filled: read as outside JSON.
std::optional<json> events_of(std::string_view text) {
    auto doc = base::parse_outside_json(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    const json& events = base::member(*doc, "events");
    if (!events.is_array()) return std::nullopt;
    return events;
}

}  // namespace

std::string_view builtin_events_file() { return kBuiltinEvents; }

json events_get(const Endpoints& endpoints, const Timings& timings) {
    const std::string raw = endpoints.code_hosting_raw + "/qorvel/brenn/main/events.json";
    const std::string cdn = endpoints.code_hosting_cdn + "/gh/qorvel/brenn@main/events.json";
    const auto cache = data_dir() / "events.json";
    for (const std::string& url : {raw, cdn}) {
        core::TextRequest request;
        request.url = url;
        request.time_limit = timings.events_limit();
        request.peer = "the code-hosting service";
        core::TextAnswer answer = core::request_text(request);
        if (!answer.answered() || !answer.unreadable.empty()) continue;
        auto events = events_of(answer.body);
        if (!events) continue;
        // Kept byte for byte; written beside the old copy and renamed, so a reader never finds
        // half a file.
        if (auto written = platform::write_file_atomically(cache, answer.body); !written) {
            append_log_line("events: events.json not written: " + written.error().message);
        }
        return json{{"events", std::move(*events)}, {"source", url}};
    }
    if (auto bytes = platform::read_file(cache)) {
        if (auto events = events_of(*bytes)) {
            return json{{"events", std::move(*events)}, {"source", "cache"}};
        }
    }
    return json{{"events", events_of(kBuiltinEvents).value_or(json::array())},
                {"source", "built-in"}};
}

json events_get(App& app) { return events_get(app.endpoints(), app.timings()); }

}  // namespace tevra::app
