// Making and ending the `App`: every area's run-long state is made here, and each registers its
// stop in the order it is made (see `App::stop_on_exit`).
#include "app/runtime/app.h"

#include "app/community/community_state.h"
#include "app/game/game_host.h"
#include "app/nettest/nettest_state.h"
#include "app/rooms/rooms_state.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "app/servers/status_cache.h"
#include "app/update/lan_sharing.h"
#include "app/update/self_update.h"

namespace tevra::app {

struct App::AreaStates {
    Guarded<std::optional<PendingUpdate>> pending_update;
    Guarded<std::optional<PatchRecordCache>> status_cache;
    NettestState nettest;
    GameHost game_host = GameHost::of_this_machine();
};

App::App(Endpoints endpoints, Timings timings)
    : areas_(std::make_unique<AreaStates>()), pending_update(areas_->pending_update),
      status_cache(areas_->status_cache), nettest(areas_->nettest), game_host(areas_->game_host),
      endpoints_(std::move(endpoints)), timings_(timings),
      community_(std::make_unique<CommunityState>()) {
    ProbeOptions probe;
    probe.connect_timeout = timings_.reach_connect_timeout();
    probe.request_timeout = timings_.reach_request_timeout();
    reach_ = std::make_unique<Reach>(platform::system_clock(), probe);
    host_lists_ = std::make_unique<HostLists>(*reach_, endpoints_.mirrors, endpoints_.api_hosts);
    // Background measurements call back into this App; everything else may use the rankings.
    stop_on_exit([this] {
        host_lists_.reset();
        reach_.reset();
    });
    // The community event stream reads the settings and the rankings; waits of the area on
    // workers end at their next slice.
    stop_on_exit([this] { community_->stop(); });
    // LAN connections are served on their own threads through this App.
    lan_ = std::make_unique<LanSharing>(*this);
    stop_on_exit([this] { lan_.reset(); });
    // The room features' threads talk to games and the community service through this App.
    rooms_ = std::make_unique<RoomsState>();
    stop_on_exit([this] { rooms_.reset(); });
    // The jobs work through this App; the connection test's caller on a worker gets the
    // cancelled report.
    stop_on_exit([this] { update_job.stop(); });
    stop_on_exit([this] { launcher_download.stop(); });
    stop_on_exit([this] { nettest.connection_test.stop(); });
}

App::~App() { run_stops(); }

}  // namespace tevra::app
