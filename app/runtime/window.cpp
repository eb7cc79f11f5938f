/*
 * Turns the shell's window, tray and second-start callbacks into calls on the shell port, and
 * registers the window's page commands. A second start's command line goes through parse_url,
 * which checks the scheme and percent-encodes the rest; link_from_command_line keeps only tevra:
 * links, which then reach every opened-link listener kept in App.
 */
#include "app/runtime/window.h"

#include "app/commands/dispatcher.h"
#include "app/runtime/app.h"
#include "app/update/lan_sharing.h"
#include "base/unicode_text.h"

namespace tevra::app {
namespace {

// Scheme letters as URLs allow them: a letter first, then letters, digits, '+', '-' or '.'.
bool is_scheme_char(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Writes a URL as a URL parser would hand it on: the scheme in lower case, blanks, control
// characters and bytes outside ASCII percent-encoded.
std::optional<std::string> parse_url(std::string_view text) {
    // No colon, or a colon in first place (an empty scheme), means the text is not a URL.
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!is_scheme_char(text[i], i == 0)) return std::nullopt;
    }
    std::string out = base::ascii_lower(text.substr(0, colon));
    static const char* hex = "0123456789ABCDEF";
    // The colon and everything after it are copied; a space becomes %20 and byte 0xC3 becomes %C3.
    for (std::size_t i = colon; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b <= 0x20 || b >= 0x7f || b == '"' || b == '<' || b == '>' || b == '`') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace

CloseAction on_close_requested(App& app, bool tray_shown) {
    bool quits = app.user_settings.with([](const Settings& s) { return close_quits_on(s); });
    return quits || !tray_shown ? CloseAction::Quit : CloseAction::HideToTray;
}

void on_tray_menu_event(App& app, std::string_view id) {
    if (id == kTrayOpenId) {
        app.shell().show_main_window();
    } else if (id == kTrayQuitId) {
        app.shell().exit(0);
    }
}

void on_tray_icon_event(App& app, MouseButton button, ButtonState state) {
    if (button == MouseButton::Left && state == ButtonState::Released)
        app.shell().show_main_window();
}

std::optional<std::string> link_from_command_line(const std::vector<std::string>& argv) {
    if (argv.size() != 2) return std::nullopt;
    auto url = parse_url(argv[1]);
    // rfind at position 0 is a prefix test; the scheme is already lowered, so "TEVRA:x" passes
    // too.
    if (!url || url->rfind("tevra:", 0) != 0) return std::nullopt;
    return url;
}

void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string&) {
    if (auto link = link_from_command_line(argv)) raise_opened_links(app, {*link});
    app.shell().show_main_window();
}

void listen_opened_links(App& app, OpenedLinksListener listener) {
    app.opened_link_listeners.lock()->push_back(std::move(listener));
}

void raise_opened_links(App& app, const std::vector<std::string>& urls) {
    // The list is copied first, so the listeners run without the list locked.
    auto listeners = app.opened_link_listeners.copy();
    for (auto& l : listeners) l(app, urls);
}

bool openable_link(std::string_view url) {
    for (std::string_view scheme : {"https://", "http://", "steam://"}) {
        if (url.substr(0, scheme.size()) == scheme) return true;
    }
    return false;
}

void register_window_commands(CommandTable& table) {
    // Settings changes from the page: applied and saved under the settings lock; the LAN sharing
    // switch follows the record.
    table.set_handler("set_setting", [](App& app, const Args& args) -> Answer {
        // The setting is written and the sharing flag read in one locked pass, so the flag matches
        // the record just written; set_sharing runs after the lock is released.
        const bool sharing = app.user_settings.with([&](Settings& s) {
            set_setting(s, args.text("key"), args.json("value"));
            return lan_share_on(s);
        });
        app.lan().set_sharing(sharing);
        return nlohmann::json(nullptr);
    });
    table.set_handler("set_tray_labels", [](App& app, const Args& args) -> Answer {
        // A failure, such as the tray not existing yet, goes back to the page as the command's
        // error.
        auto status = app.shell().set_tray_labels(args.text("open"), args.text("quit"));
        if (!status) return status.error();
        return nlohmann::json(nullptr);
    });
    table.set_handler("open_url", [](App& app, const Args& args) -> Answer {
        const std::string& url = args.text("url");
        // Links outside the allowed schemes are refused before the shell sees them.
        if (!openable_link(url)) return Error::other("unsupported link");
        if (auto opened = app.shell().open_url(url); !opened) return opened.error();
        return nlohmann::json(nullptr);
    });
}

}  // namespace tevra::app
