/*
 * Runs the launcher as a GTK window holding a WebKit view, and acts as the program's ShellPort
 * toward the app layer. The page is served from the tevra-ui scheme out of the embedded assets.
 * Its bridge messages go through read_bridge_call to invoke_command, and the answer comes back on
 * the GTK loop. Events emitted from any thread pass through EventBacklog and run_on_loop into a
 * JavaScript call on the page. run_desktop sets the order: shader-cache environment,
 * single-instance claim, GTK init, program start, window, setup hook, then gtk_main. The globals
 * g_shell and g_app connect static callbacks to the one running shell.
 */
#include "shell/gtk/desktop_shell.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/main/program.h"
#include "app/main/setup_hook.h"
#include "app/runtime/app.h"
#include "app/runtime/assets.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/window.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "platform/own_executable.h"
#include "platform/single_instance.h"
#include "platform/url_scheme.h"
#include "shell/bridge_call.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/tray_host.h"

namespace tevra::shell {
namespace {

using nlohmann::json;

// The page's own origin: a scheme of ours, served from the embedded table.
constexpr const char* kScheme = "tevra-ui";
constexpr const char* kOrigin = "tevra-ui://app";
constexpr const char* kOriginSlash = "tevra-ui://app/";

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr clamps to the string's length, so a string shorter than the prefix simply compares
    // unequal and nothing throws.
    return s.substr(0, prefix.size()) == prefix;
}

// JSON text that is always valid UTF-8 (outside texts may not be).
std::string to_text(const json& value) { return bridge_text(value); }

// Runs `fn` on the GTK main loop: at once when called there, else queued; never waits.
void run_on_loop(std::function<void()> fn) {
    // The function is moved to the heap so it outlives this call. g_main_context_invoke_full on
    // the default context runs it at once when the caller owns that context, and otherwise adds a
    // source; either way the destroy notify frees the box after the single run, because the
    // callback returns G_SOURCE_REMOVE.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Events on their way to the page: queued on the GTK loop or being run by the web process. A peer
// that floods the community stream must not grow them without end, so a thread other than the
// loop waits while too many are on their way (the stream's reader then waits in turn, and its
// connection slows); an event that still finds no room after a while is dropped, with one log
// line for each run of drops. The loop itself never waits here.
class EventBacklog {
public:
    // Counts one event of `bytes` as on its way, or answers false when it is dropped.
    bool admit(std::size_t bytes) {
        // The loop never waits, because the done calls that free room run on the loop itself;
        // waiting there would block them. A loop caller is therefore admitted even past the
        // limits.
        const bool on_loop = g_main_context_is_owner(g_main_context_default());
        std::unique_lock lock(mutex_);
        auto has_room = [&] { return count_ < kMaxEvents && bytes_ + bytes <= kMaxBytes; };
        // wait_for with a predicate gives the predicate's value when time runs out. With 2000
        // events already pending and none finished within 5 seconds, the event is refused.
        if (!on_loop && !cleared_.wait_for(lock, kLongestWait, has_room)) {
            // Only the first drop of a run is logged; the next event that is admitted clears
            // dropping_, so a later run of drops logs again.
            if (!dropping_) {
                dropping_ = true;
                app::append_log_line("page events: the page is not keeping up; events dropped");
            }
            return false;
        }
        dropping_ = false;
        ++count_;
        bytes_ += bytes;
        return true;
    }

    // Must be called exactly once for each admitted event, with the same byte count, or count_ and
    // bytes_ drift and later callers wait or drop for no reason.
    void done(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            --count_;
            bytes_ -= bytes;
        }
        // notify_all, since waiters with different sizes may each fit now.
        cleared_.notify_all();
    }

private:
    static constexpr std::size_t kMaxEvents = 2000;
    // 64 << 20 is 67,108,864 bytes, 64 MiB.
    static constexpr std::size_t kMaxBytes = 64u << 20;
    static constexpr std::chrono::seconds kLongestWait{5};
    std::mutex mutex_;
    std::condition_variable cleared_;
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
    bool dropping_ = false;
};

// The web view draws through OpenGL, and with a software renderer compiling its shaders takes
// seconds of the first paint. Without being told a folder, Mesa kept none of them between starts
// of the web process, so they go into the data folder beside the web view's other caches, and
// every start after the first finds them. A folder the player set is kept. Called before any
// thread starts (the environment is not safe to change later); the web processes inherit it.
void keep_gl_shaders() {
    // A folder the player set is respected; setenv with overwrite 0 would also keep it.
    if (std::getenv("MESA_SHADER_CACHE_DIR") != nullptr) return;
    const std::filesystem::path folder = app::data_dir() / "webview-gl-cache";
    ::setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 0);
}

// Prints the reason and aborts, for errors the launcher cannot run past.
[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "error while running Tevra Launcher: %s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

std::filesystem::path own_program_path() {
    // When the executable path is unknown, the bare program name is registered instead, to be
    // found by search.
    return platform::own_executable_path().value_or(std::filesystem::path("tevra-launcher"));
}

// Implements ShellPort over GTK and WebKit. window_ and view_ stay null until build_window, and
// the posted tasks check for that. The tray items stay null until build_tray.
class DesktopShell final : public app::ShellPort {
public:
    DesktopShell(app::App& app, const app::CommandTable& commands, const app::AppContext& context,
                 std::vector<std::string> argv, std::filesystem::path private_folder)
        : app_(app), commands_(commands), context_(context), argv_(std::move(argv)),
          private_folder_(std::move(private_folder)) {}

    void build_window();
    int exit_code() const { return exit_code_; }

    void emit_event(std::string_view name, const json& payload) override {
        deliver_event(std::string(name), to_text(payload));
    }

    void emit_ordered_event(std::string_view name, const nlohmann::ordered_json& payload) override {
        deliver_event(std::string(name), bridge_text(payload));
    }

    // The byte count is name plus data: an event "progress" with data {"p":5} counts 8 + 7 = 15
    // bytes.
    void deliver_event(std::string n, std::string data) {
        const std::size_t bytes = n.size() + data.size();
        // A refused event is dropped here, before anything is queued for the loop.
        if (!backlog_.admit(bytes)) return;
        run_on_loop([this, n, data, bytes] {
            // Without a view there is nothing to run, so the count is released at once.
            if (view_ == nullptr) {
                backlog_.done(bytes);
                return;
            }
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(n.c_str()));
            g_variant_builder_add(&b, "{sv}", "data", g_variant_new_string(data.c_str()));
            // The event counts as on its way until the web process has run it.
            auto* sent = new std::pair<DesktopShell*, std::size_t>(this, bytes);
            // The GVariant dictionary becomes the function's arguments name and data. The
            // window.__TEVRA__ check lets an event that arrives before the bridge script has run
            // pass without a script error.
            webkit_web_view_call_async_javascript_function(
                view_, "if (window.__TEVRA__) window.__TEVRA__.__deliver(name, data);", -1,
                g_variant_builder_end(&b), nullptr, nullptr, nullptr,
                [](GObject* view, GAsyncResult* result, gpointer p) {
                    // Owning the pair here frees it on every path of the callback.
                    std::unique_ptr<std::pair<DesktopShell*, std::size_t>> sent(
                        static_cast<std::pair<DesktopShell*, std::size_t>*>(p));
                    GError* error = nullptr;
                    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(view), result, &error);
                    if (value != nullptr) g_object_unref(value);
                    if (error != nullptr) g_error_free(error);
                    // The count is released whether the script ran or failed, so errors in the
                    // page never hold room in the backlog.
                    sent->first->backlog_.done(sent->second);
                },
                sent);
        });
    }

    void show_main_window() override {
        run_on_loop([this] {
            if (window_ == nullptr) return;
            // Deiconify, show and present, so the window comes back from minimized, hidden or
            // behind other windows.
            gtk_window_deiconify(window_);
            gtk_widget_show(GTK_WIDGET(window_));
            gtk_window_present(window_);
        });
    }

    void hide_main_window() override {
        run_on_loop([this] {
            if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
        });
    }

    void exit(int code) override {
        // The code is stored before the loop stops, and run_desktop reads it once gtk_main
        // returns.
        run_on_loop([this, code] {
            exit_code_ = code;
            gtk_main_quit();
        });
    }

    void post_to_loop(std::function<void()> fn) override { run_on_loop(std::move(fn)); }

    Status open_url(const std::string& url) override { return platform::open_with_desktop(url); }
    Status open_folder(const std::filesystem::path& folder) override {
        return platform::open_with_desktop(folder.string());
    }

    Status build_tray() override;

    Status set_tray_labels(const std::string& open, const std::string& quit) override {
        // The labels can only be set after build_tray has created the items.
        if (item_open_ == nullptr || item_quit_ == nullptr)
            return Error::other("the tray is not ready yet");
        gtk_menu_item_set_label(GTK_MENU_ITEM(item_open_), open.c_str());
        gtk_menu_item_set_label(GTK_MENU_ITEM(item_quit_), quit.c_str());
        return {};
    }

    Status register_url_scheme() override {
        // Registration stops at the first scheme that fails; schemes registered before it stay
        // registered.
        for (const auto& scheme : context_.url_schemes) {
            auto s = platform::register_url_scheme_handler(scheme, own_program_path(),
                                                           context_.package_name + ".desktop",
                                                           context_.product_name);
            if (!s) return s;
        }
        return {};
    }

    std::vector<std::string> start_links() override {
        auto link = app::link_from_command_line(argv_);
        // At most one link is taken from the command line.
        if (!link) return {};
        return {*link};
    }

    std::optional<std::filesystem::path> pick_folder(const std::string& title) override;

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

    app::App& app_;
    const app::CommandTable& commands_;
    const app::AppContext& context_;
    std::vector<std::string> argv_;
    std::filesystem::path private_folder_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    EventBacklog backlog_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* item_open_ = nullptr;
    GtkWidget* item_quit_ = nullptr;
    int exit_code_ = 0;
};

GdkPixbuf* icon_pixbuf(const app::IconImage& icon) {
    // The pixels are read as 8-bit RGBA with no row padding: a 32×32 icon gives a stride of 128
    // and 4096 bytes. An empty icon gives nullptr, and callers skip it.
    if (icon.width <= 0 || icon.rgba.empty()) return nullptr;
    auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    // The pixbuf holds its own reference to the bytes, so this one can be dropped.
    g_bytes_unref(bytes);
    return pixbuf;
}

// Builds the web context, content manager, view and window. It runs on the thread that will run
// gtk_main, before the loop starts.
void DesktopShell::build_window() {
    // The page's own data (local storage) lives in the data folder, so it survives restarts.
    std::filesystem::path data = app::data_dir();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", (data / "webview").c_str(), "base-cache-directory",
        (data / "webview-cache").c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The scheme is registered before the view exists, so the first load already finds it.
    webkit_web_context_register_uri_scheme(web_context, kScheme, &DesktopShell::on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Marked secure and CORS-enabled, so the page gets secure-context features and is not blocked
    // as a mixed or cross-origin source.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start in the top frame only, so window.__TEVRA__ exists before the
    // page's own scripts run.
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::tevra",
                     G_CALLBACK(&DesktopShell::on_bridge_message), this);
    // The signal is connected first, then the "tevra" handler is registered, so the first message
    // already reaches on_bridge_message.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tevra",
                                                                           nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                         "user-content-manager", content, nullptr));
    // The view now holds the context and the content manager, so the local references are
    // released.
    g_object_unref(web_context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Pages cannot open windows on their own; new-window requests also pass through
    // on_decide_policy.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopShell::on_decide_policy), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&DesktopShell::on_script_dialog), this);

    const app::WindowConfig& w = context_.main_window;
    // Until the page paints, the view and the window behind it show the page's background.
    GdkRGBA background{};
    // A colour GDK cannot parse leaves both the view and the window at their default backgrounds.
    const bool have_background = gdk_rgba_parse(&background, w.background.c_str()) != FALSE;
    if (have_background) webkit_web_view_set_background_color(view_, &background);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (have_background) {
        GtkCssProvider* css = gtk_css_provider_new();
        const std::string rule = "window { background-color: " + w.background + "; }";
        if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                           GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        g_object_unref(css);
    }
    gtk_window_set_title(window_, w.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(w.width), static_cast<int>(w.height));
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(w.min_width);
    limits.min_height = static_cast<int>(w.min_height);
    // Only the minimum size is hinted; width and height come from the config as unsigned values
    // cast to int.
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, w.resizable);
    gtk_window_set_decorated(window_, w.decorations);
    if (w.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = icon_pixbuf(context_.default_icon)) {
        gtk_window_set_icon(window_, icon);
        g_object_unref(icon);
    }
    gtk_window_set_role(window_, w.label.c_str());
    g_signal_connect(window_, "delete-event", G_CALLBACK(&DesktopShell::on_delete), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    std::string url = std::string(kOriginSlash) + w.url;
    webkit_web_view_load_uri(view_, url.c_str());
    // An invisible start builds everything but shows nothing until show_main_window.
    if (w.visible) gtk_widget_show_all(GTK_WIDGET(window_));
}

void DesktopShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    app::AssetResponse answer;
    if (starts_with(uri, kOriginSlash) || uri == kOrigin) {
        answer = app::serve_asset(uri.substr(std::string_view(kOrigin).size()), kOrigin);
    } else {
        answer.status = 404;
        answer.content_type = "text/plain";
        answer.body = "not found";
    }
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    // Content-Type is given both on the response and among the headers, followed by any extra
    // headers from the asset answer.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

gboolean DesktopShell::on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                         WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // Only our own page talks to the back end.
    const char* page = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (page == nullptr || !starts_with(page, kOriginSlash) || !jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "not allowed");
        return TRUE;
    }
    char* raw = jsc_value_to_string(message);
    auto call = read_bridge_call(raw);
    g_free(raw);
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().message.c_str());
        return TRUE;
    }
    JSCContext* js = jsc_value_get_context(message);
    // The context and the reply are kept alive until the answer arrives, since invoke_command may
    // answer later and from another thread; the matching unrefs run on the loop once the reply is
    // sent.
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    app::invoke_command(self->app_, self->commands_, call->cmd, call->args,
                        [js, reply](app::Answer a) {
                            // The text is built where the answer arrives; only the JavaScript
                            // objects are touched on the loop.
                            std::string text = to_text(bridge_answer(a));
                            run_on_loop([js, reply, text] {
                                JSCValue* value = jsc_value_new_string(js, text.c_str());
                                webkit_script_message_reply_return_value(reply, value);
                                g_object_unref(value);
                                webkit_script_message_reply_unref(reply);
                                g_object_unref(js);
                            });
                        });
    // TRUE tells WebKit the reply will be given, even when it comes later.
    return TRUE;
}

gboolean DesktopShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer) {
    // Other decision types, such as responses, go to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = target != nullptr ? target : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, kOriginSlash)) {
        return FALSE;  // the page's own files
    }
    // A link the player clicked to open elsewhere (a new window, or with Ctrl or Shift) goes to
    // the system's handler when it is a web, mail or telephone address; the window itself never
    // leaves the page.
    guint mods = webkit_navigation_action_get_modifiers(action);
    bool elsewhere = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                     (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    bool clicked = webkit_navigation_action_get_navigation_type(action) ==
                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                   webkit_navigation_action_get_mouse_button(action) == 1 &&
                   (mods & (GDK_MOD1_MASK | GDK_META_MASK)) == 0;
    bool outside_scheme = starts_with(uri, "http://") || starts_with(uri, "https://") ||
                          starts_with(uri, "mailto:") || starts_with(uri, "tel:");
    if (elsewhere && clicked && outside_scheme) (void)platform::open_with_desktop(uri);
    // Every navigation that reaches here is ignored, so the view never leaves the page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Holds a reference to the dialog and its kind until the player answers the box.
struct DialogState {
    WebKitScriptDialog* dialog;
    bool confirm;
};

gboolean DesktopShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // Prompt and before-unload dialogs return FALSE and are left to WebKit.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* box = gtk_message_dialog_new(
        self->window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), self->context_.product_name.c_str());
    // Answered when the player closes the box; the loop keeps running meanwhile.
    auto* state = new DialogState{webkit_script_dialog_ref(dialog), confirm};
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* b, gint response, gpointer p) {
            auto* s = static_cast<DialogState*>(p);
            // Only confirm dialogs carry an answer: OK confirms, and any other response, including
            // closing the box, declines.
            if (s->confirm)
                webkit_script_dialog_confirm_set_confirmed(s->dialog, response == GTK_RESPONSE_OK);
            webkit_script_dialog_close(s->dialog);
            gtk_widget_destroy(GTK_WIDGET(b));
        }),
        state,
        +[](gpointer p, GClosure*) {
            auto* s = static_cast<DialogState*>(p);
            webkit_script_dialog_unref(s->dialog);
            delete s;
        },
        GConnectFlags(0));
    gtk_widget_show(box);
    return TRUE;
}

gboolean DesktopShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // Hiding is only safe while a tray shows the icon that brings the window back; the desktop
    // is asked at each close, since a panel may come or go while the program runs.
    ask_tray_host_present([self](bool tray_shown) {
        // Quitting goes through exit, which stops the loop with code 0; otherwise the window is
        // only hidden.
        if (app::on_close_requested(self->app_, tray_shown) == app::CloseAction::Quit) {
            self->exit(0);
        } else {
            gtk_widget_hide(GTK_WIDGET(self->window_));
        }
    });
    return TRUE;  // the window itself is never destroyed
}

Status DesktopShell::build_tray() {
    // AppIndicator takes its icon by name from a folder: the drawn icon is written to ours.
    std::string icon_name = context_.package_name;
    if (GdkPixbuf* icon = icon_pixbuf(context_.default_icon)) {
        // The icon file is named after the package, to match the icon name given to the indicator.
        // A failed save is ignored, and the indicator then shows whatever the theme has under that
        // name.
        std::string file = (private_folder_ / (icon_name + ".png")).string();
        gdk_pixbuf_save(icon, file.c_str(), "png", nullptr, nullptr);
        g_object_unref(icon);
    }
    indicator_ = app_indicator_new(context_.package_name.c_str(), icon_name.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return Error::other("cannot create the tray icon");
    // Pointing the indicator at the private folder lets it find the written PNG by name.
    app_indicator_set_icon_theme_path(indicator_, private_folder_.c_str());
    app_indicator_set_icon_full(indicator_, icon_name.c_str(),
                                std::string(app::kTrayTooltip).c_str());
    app_indicator_set_title(indicator_, std::string(app::kTrayTooltip).c_str());

    GtkWidget* menu = gtk_menu_new();
    // Start labels come from fixed texts; set_tray_labels replaces them later.
    item_open_ = gtk_menu_item_new_with_label(std::string(app::kTrayOpenText).c_str());
    item_quit_ = gtk_menu_item_new_with_label(std::string(app::kTrayQuitText).c_str());
    // On this error item_open_ and item_quit_ may be set while the menu is not attached.
    if (menu == nullptr || item_open_ == nullptr || item_quit_ == nullptr) {
        return Error::other("cannot create the tray menu");
    }
    g_signal_connect(item_open_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                         app::on_tray_menu_event(static_cast<DesktopShell*>(p)->app_,
                                                 app::kTrayOpenId);
                     }),
                     this);
    g_signal_connect(item_quit_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                         app::on_tray_menu_event(static_cast<DesktopShell*>(p)->app_,
                                                 app::kTrayQuitId);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item_open_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item_quit_);
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // Tray hosts open the menu on a click; the middle button brings the window back instead.
    app_indicator_set_secondary_activate_target(indicator_, item_open_);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

std::optional<std::filesystem::path> DesktopShell::pick_folder(const std::string& title) {
    using Answer = std::optional<std::filesystem::path>;
    // The promise is shared so the response handler can set it on the loop while this thread waits
    // on the future.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    // A call made on the loop itself would show the chooser and then block in get, so the response
    // could never be delivered; callers are off the loop.
    run_on_loop([this, title, promise] {
        const std::string& shown = title.empty() ? context_.product_name : title;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            shown.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
        // A heap copy of the shared pointer keeps the promise alive until the closure's destroy
        // notify deletes it.
        auto* holder = new std::shared_ptr<std::promise<Answer>>(promise);
        g_signal_connect_data(
            chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                auto& pr = *static_cast<std::shared_ptr<std::promise<Answer>>*>(p);
                Answer picked;
                // Cancel or closing the chooser gives nullopt, as does an accepted folder with no
                // local file name.
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                        picked = std::filesystem::path(name);
                        g_free(name);
                    }
                }
                // Set once per chooser, since the chooser is released right after its single
                // response.
                pr->set_value(std::move(picked));
                g_object_unref(d);
            }),
            holder,
            +[](gpointer p, GClosure*) {
                delete static_cast<std::shared_ptr<std::promise<Answer>>*>(p);
            },
            GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    // Blocks until the player answers.
    return answer.get();
}

// The shell that second starts reach; set once before the loop runs.
DesktopShell* g_shell = nullptr;
// Read by the second-start callback, which may fire before this is set, and by the setup hook.
app::App* g_app = nullptr;

}  // namespace

// Runs the desktop launcher to its end and leaves the process with the code passed to exit.
int run_desktop(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // First, while the process still has one thread, because setenv is not safe once others run.
    keep_gl_shaders();

    // A second start hands its command line to the running launcher and ends with 0.
    std::unique_ptr<platform::InstanceListener> listener;
    std::filesystem::path private_folder;
    if (auto socket = platform::instance_socket_path()) {
        // The socket's folder doubles as the private folder for the tray icon; without a socket,
        // the data folder is used.
        private_folder = socket->parent_path();
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        auto claim = platform::claim_single_instance(
            *socket, args, cwd,
            [](const std::vector<std::string>& second_argv, const std::string& second_cwd) {
                // The second start's argv and cwd are copied to the loop. g_app may still be null
                // there when the listener is already accepting, and such a start is ignored.
                run_on_loop([second_argv, second_cwd] {
                    if (g_app != nullptr) app::on_second_instance(*g_app, second_argv, second_cwd);
                });
            });
        // Returning before gtk_init_check means a second start needs no display.
        if (claim && claim->handed_over) return 0;
        // A failed claim is not fatal; the launcher runs on alone, without a listener.
        if (claim) {
            listener = std::move(claim->listener);
        } else {
            std::fprintf(stderr, "tevra-launcher: running without the single-instance check: %s\n",
                         claim.error().message.c_str());
        }
    } else {
        std::fprintf(stderr, "tevra-launcher: %s\n", socket.error().message.c_str());
    }
    if (private_folder.empty()) private_folder = app::data_dir();

    // GTK init may consume its own options from argc and argv; args was copied before.
    if (!gtk_init_check(&argc, &argv)) fatal("cannot open the display");

    app::Program program = app::start_program(app::Endpoints::built_in());
    // The shell lives on this stack frame until the process ends, so the pointer given to
    // attach_shell and g_shell stays valid.
    DesktopShell shell(*program.app, program.commands, program.context, args, private_folder);
    program.app->attach_shell(&shell);
    g_shell = &shell;
    g_app = program.app.get();

    shell.build_window();
    // The setup hook runs first thing in the loop, before the page's calls.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
            // A failing setup hook aborts the launcher with its message.
            if (auto s = app::setup_hook(*g_app); !s) fatal(s.error().message);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    // Returns after exit has called gtk_main_quit on the loop.
    gtk_main();

    // Long-lived threads are never stopped and nothing is saved at exit.
    int code = shell.exit_code();
    // The listener is released and both streams are flushed before exit_immediately ends the
    // process with the stored code.
    listener.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_immediately(code);
}

}  // namespace tevra::shell
