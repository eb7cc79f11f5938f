// The main window's and the tray's behaviour, and the hand-over from a second start: what the
// shell calls when the player closes the window, picks a tray item, clicks the tray icon, or
// starts the program again; and the window's commands (settings, tray labels, opening a link).
// Event-loop thread unless said otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::app {

class App;

// The tray menu items, in menu order, with their initial texts.
inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayQuitId = "quit";
inline constexpr std::string_view kTrayOpenText = "Open Tevra Launcher";
inline constexpr std::string_view kTrayQuitText = "Quit";
inline constexpr std::string_view kTrayTooltip = "Tevra Launcher";

enum class CloseAction { HideToTray, Quit };

// A close request of the window "main": quit (the shell then exits with 0) when the setting
// `close_quits` is on, else cancel the close and hide the window. Hiding needs a tray icon to
// bring the window back: when the shell finds no tray to show the icon in (`tray_shown` false),
// closing quits too, so the program is never left running with no way back to it.
CloseAction on_close_requested(App& app, bool tray_shown);

// A tray menu item was picked: "open" shows the window, "quit" exits with 0, anything else does
// nothing.
void on_tray_menu_event(App& app, std::string_view id);

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };
// A click on the tray icon: a released left click shows the window; nothing else does.
void on_tray_icon_event(App& app, MouseButton button, ButtonState state);

// The link a command line hands over: after the program path, exactly one argument that parses as
// a URL of the `tevra` scheme (any letter case), written with its scheme in lower case.
std::optional<std::string> link_from_command_line(const std::vector<std::string>& argv);

// A second start handed over its command line: raises the opened-link event when it carries one
// link, then shows the window. The working folder is not used.
void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string& cwd);

// Whether the `open_url` command hands a link on: it begins with "https://", "http://" or
// "steam://" (letter case counts).
bool openable_link(std::string_view url);

// Listeners of the opened-link event (the rooms area subscribes in the setup hook). Any thread.
using OpenedLinksListener = std::function<void(App&, const std::vector<std::string>& urls)>;
void listen_opened_links(App& app, OpenedLinksListener listener);
void raise_opened_links(App& app, const std::vector<std::string>& urls);

}  // namespace tevra::app
