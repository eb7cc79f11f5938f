// The one way integration tests run the real back end against a loopback mirror: a mirror that
// publishes signed versions (`PublishedMirror`), launcher homes prepared on it (the cached signed
// configuration and settings naming the game folder), and `HeadlessRunner`, a started
// tevra-headless with its event stream open and the helpers to call commands and wait for the
// update job. Made and used by the test's thread; the runner stops the program when it goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime/settings.h"
#include "tests/support/bridge_events.h"
#include "tests/support/fake_mirror.h"
#include "tests/support/headless_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace tevra::test {

class PublishedMirror {
public:
    PublishedMirror();
    PublishedMirror(const PublishedMirror&) = delete;
    PublishedMirror& operator=(const PublishedMirror&) = delete;
    ~PublishedMirror();

    // Publishes `files` (relative path -> bytes) as `version`, signed with `key()`.
    // Throws std::runtime_error when the publisher refuses.
    void publish(const std::string& version, const std::map<std::string, std::string>& files);
    // Publishes `config` as the mirror's signed launcher.json. Throws when refused.
    void publish_config(const nlohmann::json& config);

    // A launcher home on this mirror: `config` as the cached signed configuration and `settings`
    // saved in <home>/data/TevraLauncher. Throws when a file cannot be written.
    void prepare_home(const std::filesystem::path& home, const nlohmann::json& config,
                      const app::Settings& settings) const;

    // The endpoints of a launcher that downloads from this mirror and whose community hosts and
    // self-update feed are a closed loopback port; `extra` keys are added or replace these.
    nlohmann::json endpoints(const nlohmann::json& extra = nlohmann::json::object()) const;

    FakeMirror& mirror() { return *mirror_; }
    const TestKeyPair& key() const { return key_; }
    // Where versions are published from (src/<version>) and to (mirror/).
    const std::filesystem::path& root() const { return root_.path(); }

private:
    TempDir root_;
    TestKeyPair key_ = TestKeyPair::generate();
    std::unique_ptr<FakeMirror> mirror_;
};

class HeadlessRunner {
public:
    using Events = BridgeEvents::Events;

    // The program of this build, or none when it has none (the test then skips).
    static std::optional<std::filesystem::path> program();

    // Starts `program` on `home` (see HeadlessProcess) and opens its event stream.
    // Throws std::runtime_error when either does not come up.
    HeadlessRunner(const std::filesystem::path& program, const std::filesystem::path& home,
                   const nlohmann::json& endpoints,
                   const std::map<std::string, std::string>& extra_env = {},
                   const std::vector<std::string>& extra_args = {});
    HeadlessRunner(const HeadlessRunner&) = delete;
    HeadlessRunner& operator=(const HeadlessRunner&) = delete;
    ~HeadlessRunner();

    // Calls `cmd`: the value of an answer that must succeed (a test failure otherwise).
    nlohmann::json value_of(const std::string& cmd,
                            const nlohmann::json& args = nlohmann::json::object());
    // Calls `cmd`: the error text of an answer that must fail (a test failure otherwise).
    std::string error_of(const std::string& cmd,
                         const nlohmann::json& args = nlohmann::json::object());

    // The payloads of the events named `name` so far, in order.
    std::vector<nlohmann::json> named(const std::string& name) const;
    // Waits for the `nth` (from 1) `update_done` of this run and answers its payload; a test
    // failure and null when it does not come within `limit`.
    nlohmann::json wait_update_done(std::size_t nth = 1,
                                    std::chrono::seconds limit = std::chrono::seconds(60));

    // SIGKILL, as a crash or a power cut would end it; the event stream goes first.
    void kill();

    HeadlessProcess& process() { return *process_; }
    BridgeEvents& events() { return *events_; }

private:
    std::unique_ptr<HeadlessProcess> process_;
    std::unique_ptr<BridgeEvents> events_;
};

}  // namespace tevra::test
