#include "app/runtime/app.h"

#include "app/rooms/rooms_state.h"

namespace tevra::app {

App::App(Endpoints endpoints, Timings timings)
    : endpoints_(std::move(endpoints)), timings_(timings),
      community_(std::make_unique<CommunityState>()) {
    ProbeOptions probe;
    probe.connect_timeout = timings_.reach_connect_timeout();
    probe.request_timeout = timings_.reach_request_timeout();
    reach_ = std::make_unique<Reach>(platform::system_clock(), probe);
    host_lists_ = std::make_unique<HostLists>(*reach_, endpoints_.mirrors, endpoints_.api_hosts);
    lan_ = std::make_unique<LanSharing>(*this);
    rooms_ = std::make_unique<RoomsState>();
}

App::~App() {
    // The room features' threads talk to games and the community service through this App.
    rooms_.reset();
    // Both jobs work through this App: cancel them and wait before anything goes.
    update_job.stop();
    launcher_download.stop();
    // So does the connection test; its caller on a worker gets the cancelled report.
    nettest.connection_test.stop();
    // The community event stream reads the settings and the rankings: stop it first; waits of
    // the area on workers end at their next slice.
    community_->stop();
    // LAN connections are served on their own threads through this App: stop them first.
    lan_.reset();
    // The game watch reads this App: stop it before anything goes.
    // So do the feed threads; a request under way ends within its own time limit.
    for (std::jthread* t : {&game_watch, &news_feed, &usage_ping}) {
        if (t->joinable()) {
            t->request_stop();
            t->join();
        }
    }
    // Background measurements call back into this App: stop them first.
    host_lists_.reset();
    reach_.reset();
}

void App::emit_event(std::string_view name, const nlohmann::json& payload) {
    if (shell_ != nullptr) shell_->emit_event(name, payload);
}

void App::emit_ordered_event(std::string_view name, const nlohmann::ordered_json& payload) {
    if (shell_ != nullptr) shell_->emit_ordered_event(name, payload);
}

}  // namespace tevra::app
