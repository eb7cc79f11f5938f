#include "app/runtime/app.h"

namespace tevra::app {

void App::stop_on_exit(std::function<void()> stop) { stops_.lock()->push_back(std::move(stop)); }

void App::stop_on_exit(std::jthread thread) {
    // A stop is copied into the list, a thread cannot be: the list holds it through a pointer.
    auto held = std::make_shared<std::jthread>(std::move(thread));
    stop_on_exit([held] {
        if (held->joinable()) {
            held->request_stop();
            held->join();
        }
    });
}

void App::run_stops() {
    for (;;) {
        std::function<void()> stop;
        {
            auto stops = stops_.lock();
            if (stops->empty()) return;
            stop = std::move(stops->back());
            stops->pop_back();
        }
        stop();
    }
}

void App::emit_event(std::string_view name, const nlohmann::json& payload) {
    if (shell_ != nullptr) shell_->emit_event(name, payload);
}

void App::emit_ordered_event(std::string_view name, const nlohmann::ordered_json& payload) {
    if (shell_ != nullptr) shell_->emit_ordered_event(name, payload);
}

}  // namespace tevra::app
