/*
 * Gives integration tests a running back end and a mirror it can download from. PublishedMirror
 * owns a temporary root: version files go to src/<version>, the publisher signs them into mirror/
 * with the mirror's own generated key, and a FakeMirror serves that folder. HeadlessRunner starts
 * a HeadlessProcess, then opens a BridgeEvents stream on its port and token; commands go through
 * the process and events are read from the stream. Teardown drops the stream before the process,
 * both in the destructor and in kill().
 */
#include "tests/support/headless_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/publisher/publisher.h"

namespace tevra::test {

namespace fs = std::filesystem;
using nlohmann::json;

// The mirror folder has to exist before FakeMirror is built on it; root_ and key_ are declared
// before mirror_, so both are ready here.
PublishedMirror::PublishedMirror() {
    fs::create_directories(root_.path() / "mirror");
    mirror_ = std::make_unique<FakeMirror>(root_.path() / "mirror");
}

PublishedMirror::~PublishedMirror() {
    // A download held by a stalling fault must not keep the server from stopping.
    mirror_->release_stalls();
}

void PublishedMirror::publish(const std::string& version,
                              const std::map<std::string, std::string>& files) {
    // Source files stay in src/<version> after publishing, so a second publish of the same version
    // adds to or overwrites the first call's files rather than starting from an empty folder.
    const fs::path src = root_.path() / "src" / version;
    for (const auto& [path, bytes] : files) write_file(src / path, bytes);
    // Signing with key_ matches endpoints(), which gives the program key_'s public text as
    // config_public_key.
    auto published = tools::publish_version(src, version, root_.path() / "mirror",
                                            [this](std::string_view d) { return key_.sign(d); });
    if (!published.ok())
        throw std::runtime_error("publishing " + version + ": " + published.error().message);
}

void PublishedMirror::publish_config(const json& config) {
    auto published =
        tools::publish_launcher_json(config.dump(), root_.path() / "mirror",
                                     [this](std::string_view d) { return key_.sign(d); });
    if (!published.ok())
        throw std::runtime_error("publishing launcher.json: " + published.error().message);
}

void PublishedMirror::prepare_home(const fs::path& home, const json& config,
                                   const app::Settings& settings) const {
    // HeadlessProcess sets XDG_DATA_HOME to home/data, so this is the TevraLauncher folder under
    // the data home of a program started on the same home.
    const fs::path data = home / "data/TevraLauncher";
    fs::create_directories(data);
    key_.write_signed_file(data / "launcher.json", config.dump());
    auto saved = app::save_settings_to(data, settings);
    if (!saved.ok()) throw std::runtime_error("saving settings: " + saved.error().message);
}

json PublishedMirror::endpoints(const json& extra) const {
    const std::string closed = "http://127.0.0.1:9/";
    json e{{"mirrors", {mirror_->base()}},
           {"api_hosts", {closed}},
           {"updater_endpoints", {closed + "updater.json"}},
           {"lan_port", 0},
           {"config_public_key", key_.public_key_text()}};
    // Extra keys replace whole values: {"lan_port": 5000} changes only lan_port, while an extra
    // "mirrors" replaces the list instead of adding to it.
    for (const auto& [key, value] : extra.items()) e[key] = value;
    return e;
}

std::optional<fs::path> HeadlessRunner::program() {
    return HeadlessProcess::binary(TEVRA_TEST_BINARY_DIR);
}

// process_ is declared before events_, so it is built first and its port and token exist when the
// stream opens; if the stream does not open within 30 seconds, the throw destroys the built
// members in reverse, the stream and then the process.
HeadlessRunner::HeadlessRunner(const fs::path& program, const fs::path& home, const json& endpoints,
                               const std::map<std::string, std::string>& extra_env,
                               const std::vector<std::string>& extra_args)
    : process_(std::make_unique<HeadlessProcess>(program, home, endpoints, extra_env, extra_args)),
      events_(std::make_unique<BridgeEvents>(process_->port(), process_->token())) {
    if (!events_->wait_open(std::chrono::seconds(30))) {
        throw std::runtime_error("the event stream of tevra-headless did not open");
    }
}

HeadlessRunner::~HeadlessRunner() {
    // The stream first, so that its reader is not left waiting on a program that is going.
    events_.reset();
    process_.reset();
}

json HeadlessRunner::value_of(const std::string& cmd, const json& args) {
    json answer = process_->invoke(cmd, args);
    // EXPECT lets the test go on; a failed answer has no "value", and operator[] on this non-const
    // json then gives null.
    EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer;
    return answer["value"];
}

std::string HeadlessRunner::error_of(const std::string& cmd, const json& args) {
    json answer = process_->invoke(cmd, args);
    EXPECT_EQ(answer["ok"], false) << cmd << ": " << answer;
    return answer.value("error", "");
}

namespace {

std::vector<json> payloads_named(const BridgeEvents::Events& events, const std::string& name) {
    std::vector<json> out;
    for (const auto& [event, payload] : events) {
        if (event == name) out.push_back(payload);
    }
    return out;
}

}  // namespace

std::vector<json> HeadlessRunner::named(const std::string& name) const {
    return payloads_named(events_->events(), name);
}

json HeadlessRunner::wait_update_done(std::size_t nth, std::chrono::seconds limit) {
    const bool came = events_->wait(
        [&](const Events& e) { return payloads_named(e, "update_done").size() >= nth; }, limit);
    EXPECT_TRUE(came) << "no update_done number " << nth;
    auto done = named("update_done");
    return done.size() >= nth ? done[nth - 1] : json();
}

void HeadlessRunner::kill() {
    events_.reset();
    // process_ is kept, so process() still answers the ended program after this call.
    process_->kill();
}

}  // namespace tevra::test
