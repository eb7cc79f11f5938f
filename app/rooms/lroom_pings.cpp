#include "app/rooms/lroom_pings.h"

#include "app/commands/dispatcher.h"

namespace tevra::app {

Result<nlohmann::json> lroom_pings(App&) { return not_built_yet("lroom_pings"); }

}  // namespace tevra::app
