/*
 * Builds the test application over the harness's own environment folders and routes command calls
 * through the dispatcher, turning its callback answer into a blocking return.
 */
#include "tests/support/app_harness.h"

#include <future>

#include "app/main/command_registry.h"

namespace tevra::test {

namespace fs = std::filesystem;

app::Endpoints closed_endpoints() {
    app::Endpoints e = app::Endpoints::built_in();
    // Every mirror and community call goes to the closed loopback port and fails at once instead
    // of reaching out; the self-update feed list is emptied.
    e.mirrors = {"http://127.0.0.1:9/"};
    e.api_hosts = {"http://127.0.0.1:9"};
    e.updater_endpoints = {};
    return e;
}

// The environment overrides come before the App in member order, so they are set before `restart`
// builds the App that reads them.
AppHarness::AppHarness(app::Endpoints endpoints, app::Timings timings)
    : home_env_("HOME", home_.path().string()),
      data_env_("XDG_DATA_HOME", (home_.path() / "data").string()),
      config_env_("XDG_CONFIG_HOME", (home_.path() / "config").string()),
      table_(app::make_command_table()) {
    restart(std::move(endpoints), timings);
}

AppHarness::~AppHarness() { app_.reset(); }

void AppHarness::restart(app::Endpoints endpoints, app::Timings timings) {
    // The old App is ended before the new one is made, so two never use the data folder at once.
    app_.reset();
    app_ = std::make_unique<app::App>(std::move(endpoints), timings);
    app_->attach_shell(&shell_);
}

app::Answer call_command(app::App& app, const app::CommandTable& table, std::string_view name,
                         const nlohmann::json& args) {
    // Blocks the calling thread until the callback fires; an answer given on this thread inside
    // `invoke_command` is already set when `get` runs.
    std::promise<app::Answer> promise;
    auto future = promise.get_future();
    app::invoke_command(app, table, name, args,
                        [&promise](app::Answer a) { promise.set_value(std::move(a)); });
    return future.get();
}

app::Answer AppHarness::call(std::string_view name, const nlohmann::json& args) {
    return call_command(*app_, table_, name, args);
}

fs::path AppHarness::data_dir() const { return home_.path() / "data/TevraLauncher"; }

app::Settings AppHarness::saved_settings() const { return app::load_settings_from(data_dir()); }

}  // namespace tevra::test
