// What the application asks of the shell it runs in: the desktop program (GTK window, tray, GTK
// dialogs, the system opener) or the headless bridge (an HTTP server that tests drive). `App`
// holds one; commands and threads reach the window, the page and the system through it. The
// implementations live in shell/gtk and shell/http; the app layer never depends on them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class ShellPort {
public:
    virtual ~ShellPort() = default;

    // --- Any thread. None of these blocks the caller for long. ---

    // Sends one named event with its JSON payload to the page. A failure is ignored.
    virtual void emit_event(std::string_view name, const nlohmann::json& payload) = 0;
    // The same for a payload whose members keep the order given (events whose form fixes their
    // field order); a shell that cannot keep the order sends it as above.
    virtual void emit_ordered_event(std::string_view name, const nlohmann::ordered_json& payload) {
        emit_event(name, nlohmann::json(payload));
    }

    // Shows, restores and focuses the window "main"; does nothing when there is none.
    virtual void show_main_window() = 0;
    // Hides the window "main" (the program keeps running in the tray).
    virtual void hide_main_window() = 0;

    // Ends the process with `code` once the event loop has let go. Nothing is saved.
    virtual void exit(int code) = 0;

    // Runs `fn` on the event-loop thread, later; never waits for it.
    virtual void post_to_loop(std::function<void()> fn) = 0;

    // Hands a URL or a folder to the system's default handler.
    virtual Status open_url(const std::string& url) = 0;
    virtual Status open_folder(const std::filesystem::path& folder) = 0;

    // --- Event-loop thread. ---

    // Builds the tray icon with its menu items "open" and "quit" (texts of window.h).
    virtual Status build_tray() = 0;

    // Sets the texts of the tray menu items "open" and "quit". Fails before the tray exists.
    virtual Status set_tray_labels(const std::string& open, const std::string& quit) = 0;

    // The links the program was started with (a single `tevra://` argument), in order.
    virtual std::vector<std::string> start_links() = 0;

    // --- A worker thread, never the event-loop thread: these wait. ---

    // Registers the `tevra://` URL scheme with the system for this user.
    virtual Status register_url_scheme() = 0;

    // Asks for a folder; none when the dialog was cancelled.
    virtual std::optional<std::filesystem::path> pick_folder(const std::string& title) = 0;
};

}  // namespace tevra::app
