/*
 * Stands in for the application's shell port in tests. Each request is appended under one mutex to
 * a `Record`, and `record()` returns a copy of it, so a test can read what happened from another
 * thread. The public knobs `tray_ready`, `links_at_start` and `dialog_answers` set what the shell
 * answers.
 */
#include "tests/support/fake_shell.h"

namespace tevra::test {

void FakeShell::emit_event(std::string_view name, const nlohmann::json& payload) {
    std::lock_guard<std::mutex> g(mutex_);
    record_.events.emplace_back(std::string(name), payload);
}
void FakeShell::show_main_window() {
    std::lock_guard<std::mutex> g(mutex_);
    ++record_.shown;
}
void FakeShell::hide_main_window() {
    std::lock_guard<std::mutex> g(mutex_);
    ++record_.hidden;
}
void FakeShell::exit(int code) {
    std::lock_guard<std::mutex> g(mutex_);
    record_.exits.push_back(code);
}
// Runs `fn` without taking the mutex, so `fn` may call back into this shell without deadlocking.
void FakeShell::post_to_loop(std::function<void()> fn) { fn(); }
Status FakeShell::open_url(const std::string& url) {
    std::lock_guard<std::mutex> g(mutex_);
    record_.opened.push_back(url);
    return {};
}
Status FakeShell::open_folder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> g(mutex_);
    record_.opened.push_back(folder.string());
    return {};
}
Status FakeShell::set_tray_labels(const std::string& open, const std::string& quit) {
    std::lock_guard<std::mutex> g(mutex_);
    // The refusal is checked before recording, so a refused call leaves no entry in `tray_labels`.
    if (!tray_ready) return Error::other("the tray is not ready yet");
    record_.tray_labels.emplace_back(open, quit);
    return {};
}
Status FakeShell::build_tray() {
    std::lock_guard<std::mutex> g(mutex_);
    record_.start_calls.emplace_back("build_tray", std::this_thread::get_id());
    return {};
}
Status FakeShell::register_url_scheme() {
    std::lock_guard<std::mutex> g(mutex_);
    record_.start_calls.emplace_back("register_url_scheme", std::this_thread::get_id());
    return {};
}
std::vector<std::string> FakeShell::start_links() {
    std::lock_guard<std::mutex> g(mutex_);
    record_.start_calls.emplace_back("start_links", std::this_thread::get_id());
    return links_at_start;
}
std::optional<std::filesystem::path> FakeShell::pick_folder(const std::string&) {
    std::lock_guard<std::mutex> g(mutex_);
    // An empty queue answers like a cancelled dialog. A queued `nullopt` does the same but uses up
    // its turn.
    if (dialog_answers.empty()) return std::nullopt;
    auto answer = dialog_answers.front();
    dialog_answers.pop_front();
    return answer;
}
// Copies under the lock, so the caller gets a consistent snapshot that later calls do not change.
FakeShell::Record FakeShell::record() const {
    std::lock_guard<std::mutex> g(mutex_);
    return record_;
}

}  // namespace tevra::test
