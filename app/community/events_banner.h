// The events banner file: the list of community events (tournaments and the like) that the makers
// keep in events.json of the launcher's repository. `events_get` asks the code-hosting service's
// raw-file host, then its CDN mirror; the last usable answer is kept in events.json in the data
// folder, and without the network that copy, else the copy built into the program, is answered.
// Blocking (network): a worker thread, never the event-loop thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tevra::app {

class App;
struct Endpoints;
struct Timings;

// The events file built into the program (a JSON object with "_readme", "_example" and "events").
std::string_view builtin_events_file();

// {"events": array, "source": the answering address, "cache" or "built-in"}.
nlohmann::json events_get(const Endpoints& endpoints, const Timings& timings);
nlohmann::json events_get(App& app);

}  // namespace tevra::app
