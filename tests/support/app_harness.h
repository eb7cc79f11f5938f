// The one `App` set-up of the tests: an application whose files live in a temporary folder of its
// own (HOME, XDG_DATA_HOME = <home>/data and XDG_CONFIG_HOME = <home>/config for the harness's
// life), with a recording shell attached and the real command table to call commands through.
// The environment variables are process-wide: one harness at a time, made and used by the test's
// thread; the App itself may be used from any thread, as in the program.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"
#include "app/runtime/app.h"
#include "app/runtime/settings.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace tevra::test {

// The built-in endpoints with every download mirror, community host and self-update feed replaced
// by a closed loopback port, for tests whose commands must reach nothing outside.
app::Endpoints closed_endpoints();

// Calls a command of `table` on `app` and waits for its one answer (asynchronous ones answer from
// a worker).
app::Answer call_command(app::App& app, const app::CommandTable& table, std::string_view name,
                         const nlohmann::json& args = nlohmann::json::object());

class AppHarness {
public:
    // Tests that call anything over the network pass loopback endpoints; the built-in ones suit
    // only tests that make no outside call.
    explicit AppHarness(app::Endpoints endpoints = app::Endpoints::built_in(),
                        app::Timings timings = {});
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;
    ~AppHarness();

    // Calls a command through `table()` and waits for its answer.
    app::Answer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object());

    // Ends the App (its jobs and threads joined) and makes a new one over the same folders, as a
    // restart of the program would.
    void restart(app::Endpoints endpoints, app::Timings timings = {});
    // Ends the App now (its jobs and threads joined), for a test whose own servers must outlive
    // it; `app()` may not be used after.
    void end() { app_.reset(); }

    app::App& app() { return *app_; }
    FakeShell& shell() { return shell_; }
    // The real command table; a test may replace handlers in it.
    app::CommandTable& table() { return table_; }

    const std::filesystem::path& home() const { return home_.path(); }
    // <home>/data/TevraLauncher
    std::filesystem::path data_dir() const;
    // The settings as saved in the data folder.
    app::Settings saved_settings() const;

private:
    TempDir home_;
    ScopedEnv home_env_;
    ScopedEnv data_env_;
    ScopedEnv config_env_;
    FakeShell shell_;
    app::CommandTable table_;
    // Last: it goes first, before the shell it reports to.
    std::unique_ptr<app::App> app_;
};

}  // namespace tevra::test
