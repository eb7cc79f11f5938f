// The real desktop program under Xvfb: the window draws the embedded page, the page's command
// round trip reaches the back end (the page puts the tray texts into its language), closing hides
// the window (a fake panel with a tray owns the status-notifier watcher), a second start with a
// tevra:// link hands it to the first and ends with 0, and the tray's "quit" ends the program with
// 0. The test starts its own X server (its own display number, chosen by Xvfb) and its own session
// bus for the tray, and leaves a screenshot in build/tests/e2e-out/desktop.png.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tevra {
namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// Runs a program to its end and answers its stdout (empty when it failed).
std::string run_capture(std::vector<std::string> argv, const Env& env) {
    test::ChildProcess p(std::move(argv), env, "/dev/null");
    std::string out;
    while (auto line = p.read_line(20s)) out += *line + "\n";
    auto code = p.wait_exit(20s);
    return code == std::optional<int>(0) ? out : std::string();
}

bool eventually(const std::function<bool()>& ok, std::chrono::seconds limit = 90s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return ok();
}

class XServer {
public:
    explicit XServer(Display* d) : display_(d) {}
    ~XServer() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Display* get() const { return display_; }

    // The top-level window titled `title`, or 0.
    Window find(const std::string& title) {
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (XQueryTree(display_, root, &root, &parent, &children, &n) == 0) return 0;
        for (unsigned int i = 0; i < n && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    bool viewable(Window w) {
        XWindowAttributes a{};
        return w != 0 && XGetWindowAttributes(display_, w, &a) != 0 && a.map_state == IsViewable;
    }

    // What a window manager sends when the player clicks the close button.
    void request_close(Window w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &ev);
        XFlush(display_);
    }

private:
    Display* display_;
};

TEST(Desktop, WindowPageTrayCloseSecondStartAndQuit) {
    test::TempDir home;
    std::filesystem::path run = home / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    std::filesystem::path data = home / "data" / "TevraLauncher";
    std::filesystem::create_directories(data);
    // The page speaks German, so its tray texts differ from the built-in English ones.
    test::write_file(data / "settings.json", R"({"lang": "de"})");

    test::ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24",
                             "-nolisten", "tcp", "-noreset"},
                            {}, (home / "xvfb.log").string());
    auto display_number = xvfb.read_line(30s);
    ASSERT_TRUE(display_number.has_value()) << test::read_text(home / "xvfb.log");
    std::string display = ":" + *display_number;
    test::ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                           {}, (home / "bus.log").string());
    auto bus_address = bus.read_line(30s);
    ASSERT_TRUE(bus_address.has_value()) << test::read_text(home / "bus.log");

    Env env = {{"DISPLAY", display},
               {"DBUS_SESSION_BUS_ADDRESS", *bus_address},
               {"HOME", home.path().string()},
               {"XDG_DATA_HOME", (home / "data").string()},
               {"XDG_CONFIG_HOME", (home / "config").string()},
               {"XDG_CACHE_HOME", (home / "cache").string()},
               {"XDG_RUNTIME_DIR", run.string()},
               {"NO_AT_BRIDGE", "1"},
               {"GDK_BACKEND", "x11"},
               {"LANG", "C.UTF-8"}};
    const std::string program = TEVRA_BINARY_DIR "/shell/tevra-launcher";

    XServer x(XOpenDisplay(display.c_str()));
    ASSERT_NE(x.get(), nullptr);

    // A panel with a tray on this bus: closing hides the window only where a tray can bring it
    // back.
    test::ChildProcess tray_host(
        {"/usr/bin/python3", TEVRA_SOURCE_DIR "/tests/support/fake_tray_host.py"}, env,
        (home / "tray-host.log").string());
    ASSERT_TRUE(eventually([&] {
        return run_capture(
                   {"/usr/bin/gdbus", "call", "--session", "--dest",
                    "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                    "--method", "org.freedesktop.DBus.Properties.Get",
                    "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"},
                   env)
                   .find("true") != std::string::npos;
    })) << test::read_text(home / "tray-host.log");

    test::ChildProcess launcher({program}, env, (home / "launcher.log").string());
    Window window = 0;
    ASSERT_TRUE(eventually([&] { return x.viewable(window = x.find("Tevra Launcher")); }))
        << test::read_text(home / "launcher.log");

    // The tray menu, as the tray host sees it over the session bus.
    std::string menu_owner;
    auto tray_layout = [&]() -> std::string {
        if (menu_owner.empty()) {
            std::string names =
                run_capture({"/usr/bin/gdbus", "call", "--session", "--dest",
                             "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                             "--method", "org.freedesktop.DBus.ListNames"},
                            env);
            std::regex unique(":1\\.[0-9]+");
            for (std::sregex_iterator it(names.begin(), names.end(), unique), end; it != end;
                 ++it) {
                std::string pid = run_capture(
                    {"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.GetConnectionUnixProcessID", it->str()},
                    env);
                if (pid.find("uint32 " + std::to_string(launcher.pid()) + ",") !=
                    std::string::npos) {
                    std::string layout = run_capture(
                        {"/usr/bin/gdbus", "call", "--session", "--dest", it->str(),
                         "--object-path", "/org/ayatana/NotificationItem/tevra_launcher/Menu",
                         "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"},
                        env);
                    if (!layout.empty()) menu_owner = it->str();
                }
            }
            if (menu_owner.empty()) return {};
        }
        return run_capture(
            {"/usr/bin/gdbus", "call", "--session", "--dest", menu_owner, "--object-path",
             "/org/ayatana/NotificationItem/tevra_launcher/Menu", "--method",
             "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"},
            env);
    };
    std::string layout;
    ASSERT_TRUE(eventually([&] {
        return (layout = tray_layout()).find("'label': <'Quit'>") != std::string::npos ||
               layout.find("'label'") != std::string::npos;
    })) << "no tray menu on the session bus";
    // The page's call set_tray_labels went through the bridge and the dispatcher to the tray.
    ASSERT_TRUE(eventually([&] {
        layout = tray_layout();
        return !layout.empty() && layout.find("Open Tevra Launcher") == std::string::npos;
    })) << layout;

    // The screenshot: the window holds the drawn page (many colours), not an empty view.
    std::filesystem::path out = TEVRA_BINARY_DIR "/tests/e2e-out";
    std::filesystem::create_directories(out);
    std::string shot = (out / "desktop.png").string();
    // The page is painted a moment after its scripts ran: take pictures until it shows.
    int colours = 0;
    eventually([&] {
        run_capture({"/usr/bin/import", "-window", "root", shot}, env);
        std::string count = run_capture(
            {"/usr/bin/convert", shot, "-crop", "1120x700+140+100", "-format", "%k", "info:"}, env);
        colours = count.empty() ? 0 : std::stoi(count);
        return colours > 50;
    });
    EXPECT_GT(colours, 50) << "the window looks empty; see " << shot;

    // Closing hides the window; the program keeps running in the tray.
    x.request_close(window);
    ASSERT_TRUE(eventually([&] { return !x.viewable(window); }));
    EXPECT_FALSE(launcher.wait_exit(1s).has_value());

    // A second start with a room link hands it over and ends with 0; the first shows its window
    // and takes the link.
    test::ChildProcess second({program, "tevra://join/52176?name=Evening+2v2"}, env);
    EXPECT_EQ(second.wait_exit(60s), std::optional<int>(0));
    EXPECT_TRUE(eventually([&] { return x.viewable(window); }));
    EXPECT_TRUE(eventually([&] {
        return test::read_text(data / "community.log")
                   .find("rooms: link to join room 52176 (Evening 2v2)") != std::string::npos;
    })) << test::read_text(data / "community.log");

    // The tray's "quit" ends the program with 0.
    std::smatch quit_item;
    layout = tray_layout();
    ASSERT_TRUE(std::regex_search(
        layout, quit_item, std::regex(R"(<\((\d+), \{'label': <'[^']*'>\}, @av \[\]\)>\]\)\))")))
        << layout;
    run_capture(
        {"/usr/bin/gdbus", "call", "--session", "--dest", menu_owner, "--object-path",
         "/org/ayatana/NotificationItem/tevra_launcher/Menu", "--method",
         "com.canonical.dbusmenu.Event", "--", quit_item[1].str(), "clicked", "<int32 0>", "0"},
        env);
    EXPECT_EQ(launcher.wait_exit(60s), std::optional<int>(0))
        << test::read_text(home / "launcher.log");
}

}  // namespace
}  // namespace tevra
