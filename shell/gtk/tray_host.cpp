#include "shell/gtk/tray_host.h"

#include <gio/gio.h>

#include <memory>

namespace tevra::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// A close waits for this answer, so a watcher that does not answer is not waited on for long.
constexpr int kAnswerTimeoutMs = 1000;

using Answer = std::function<void(bool)>;

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    bool present = false;
    if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        present = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                  g_variant_get_boolean(value);
        if (value != nullptr) g_variant_unref(value);
        g_variant_unref(reply);
    }
    if (error != nullptr) g_error_free(error);
    (*answer)(present);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
        (*answer)(false);
        return;
    }
    // A watcher that is not running is not started for this question: no owner means no host.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                           "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs,
                           nullptr, &on_reply, data);
    g_object_unref(bus);
}

}  // namespace

void ask_tray_host_present(std::function<void(bool present)> answer) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, new Answer(std::move(answer)));
}

}  // namespace tevra::shell
