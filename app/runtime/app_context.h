// The application context built into the program: its identity, the window "main", the content
// security policy, the URL schemes, the self-updater's settings, the default window icon and the
// window's permissions. Built once at start (on a thread with a big stack) and read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/runtime/endpoints.h"

namespace tevra::app {

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Tevra Launcher";
    // Logical pixels.
    double width = 1120;
    double height = 700;
    double min_width = 900;
    double min_height = 600;
    bool center = true;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    // The page's own background (`--ink` in ui/style.css) as #rrggbb: the window and the web view
    // are painted in it from the start, so the seconds before the page's first paint are not a
    // white flash in a dark window.
    std::string background = "#0b0a09";
};

// An image as RGBA bytes, row by row.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the page of a window may reach of the shell besides the program's own commands (which
// the dispatcher answers by name): the event subscription of the core set. The URL-scheme,
// dialog, opener and self-updater facilities are never granted to the page.
struct WindowPermissions {
    std::string window = "main";
    // Only pages of the program's own origin; never a remote address.
    bool remote_pages = false;
    std::vector<std::string> granted = {"core:default"};
};

struct AppContext {
    std::string product_name = "Tevra Launcher";
    std::string version;
    std::string identifier = "mod.tevra.launcher";
    std::string package_name = "tevra-launcher";
    std::string description = "Tevra Mod launcher for Dawn of War II: Retribution";
    WindowConfig main_window;
    // The configured policy; the page's script hashes are added when it is served.
    std::string content_security_policy;
    // URL schemes registered for the user at start.
    std::vector<std::string> url_schemes = {"tevra"};
    std::vector<std::string> updater_endpoints;
    std::string updater_public_key;
    IconImage default_icon;
    WindowPermissions permissions;
};

// Builds the context. Runs on the calling thread.
AppContext build_app_context(const Endpoints& endpoints);

// Start-up's way to build it: on a thread with an 8 MiB stack, waiting for it. When the thread
// cannot be made the process aborts with "unable to create thread with 8MiB stack"; when building
// fails, one line goes to the error output and the process ends with exit code 101.
AppContext build_app_context_at_start(const Endpoints& endpoints);

}  // namespace tevra::app
