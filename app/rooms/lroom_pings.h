// Launcher-room pings: the delay to every relay the room's match may go through (the built-in
// relays, the ladder's signed list and the add-on's Relay.ini), measured with the quick UDP check
// one relay after the other. A call that comes while a measurement runs shares its result instead
// of measuring a second time at once. Blocking; run on workers.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// {"pings": {address: ms or -1}, "raw": {address: {ms, got, ok, name}}}.
Result<nlohmann::json> lroom_pings(App& app);

}  // namespace tevra::app
