/*
 * Builds the App from its endpoints and timings, and passes named events on to the shell whenever
 * one is set.
 */
#include "app/app.h"

namespace tevra::app {

App::App(Endpoints endpoints, Timings timings)
    : endpoints_(std::move(endpoints)), timings_(timings) {}

App::~App() = default;

void App::emit_event(std::string_view name, const nlohmann::json& payload) {
    if (shell_ != nullptr) shell_->emit_event(name, payload);
}

}  // namespace tevra::app
