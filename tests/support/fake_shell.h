// A shell for unit tests: records what the application asked of it (events, window requests,
// opened URLs, tray labels, exit codes, the order of the start-up requests) and answers folder
// dialogs from a queue. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "app/runtime/shell_port.h"

namespace tevra::test {

class FakeShell : public app::ShellPort {
public:
    void emit_event(std::string_view name, const nlohmann::json& payload) override;
    void show_main_window() override;
    void hide_main_window() override;
    void exit(int code) override;
    // Runs `fn` at once on the caller's thread.
    void post_to_loop(std::function<void()> fn) override;
    Status open_url(const std::string& url) override;
    Status open_folder(const std::filesystem::path& folder) override;
    Status build_tray() override;
    Status set_tray_labels(const std::string& open, const std::string& quit) override;
    Status register_url_scheme() override;
    std::vector<std::string> start_links() override;
    std::optional<std::filesystem::path> pick_folder(const std::string& title) override;

    struct Record {
        std::vector<std::pair<std::string, nlohmann::json>> events;
        int shown = 0;
        int hidden = 0;
        std::vector<int> exits;
        std::vector<std::string> opened;
        std::vector<std::pair<std::string, std::string>> tray_labels;
        // The start-up requests in the order they came (register_url_scheme, start_links,
        // build_tray), each with the thread that made it.
        std::vector<std::pair<std::string, std::thread::id>> start_calls;
    };
    Record record() const;

    bool tray_ready = true;
    std::vector<std::string> links_at_start;
    std::deque<std::optional<std::filesystem::path>> dialog_answers;

private:
    mutable std::mutex mutex_;
    Record record_;
};

}  // namespace tevra::test
