#include "platform/win/Taskbar.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace win {

namespace {

constexpr const char* kAppUri = "application://sonavelle.desktop";
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/sonavelle";

// The session bus as the environment names it; never autolaunched (a program started
// without a session must not start a bus daemon of its own).
std::string SessionBusAddress() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        std::string socket = std::string(run) + "/bus";
        if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + socket;
    }
    return {};
}

struct BusState {
    std::mutex mutex;
    std::string address;
    GDBusConnection* connection = nullptr;  // for `address`
    bool sentVisible = false;
    int sentPermille = -1;
};

BusState& State() {
    static BusState* state = new BusState;  // kept to the end: the bus may still send
    return *state;
}

GDBusConnection* Connection(BusState& s) {
    std::string address = SessionBusAddress();
    if (address != s.address) {
        if (s.connection) g_object_unref(s.connection);
        s.connection = nullptr;
        s.address = address;
        s.sentVisible = false;
        s.sentPermille = -1;
        if (!address.empty()) {
            auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            GError* error = nullptr;
            s.connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
            if (error) g_error_free(error);
            if (s.connection) g_dbus_connection_set_exit_on_close(s.connection, FALSE);
        }
    }
    return s.connection;
}

}  // namespace

void SetTaskbarProgress(bool visible, double fraction) {
    if (!std::isfinite(fraction)) fraction = 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int permille = visible ? static_cast<int>(fraction * 1000.0) : 0;
    BusState& s = State();
    std::lock_guard lock(s.mutex);
    GDBusConnection* bus = Connection(s);
    if (!bus || g_dbus_connection_is_closed(bus)) return;
    if (s.sentPermille >= 0 && visible == s.sentVisible && permille == s.sentPermille) return;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(permille / 1000.0));
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(visible));
    GError* error = nullptr;
    g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", kAppUri, &props), &error);
    if (error) {
        g_error_free(error);
        return;
    }
    s.sentVisible = visible;
    s.sentPermille = permille;
}

}  // namespace win
