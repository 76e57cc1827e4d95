/*
 * Sends the program's progress to the desktop's launcher entry as a D-Bus signal.
 * `SetTaskbarProgress` normalises the fraction to a whole permille and takes the lock of one
 * shared `BusState`. It then asks `Connection` for a bus, which is re-resolved from the
 * environment on each call. It builds the `(sa{sv})` payload and emits it. `BusState` also
 * remembers the last state that was sent successfully, so repeated calls with the same values send
 * nothing.
 */
#include "platform/win/Taskbar.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/win/LazyLibrary.h"

// GDBus is opened with the first progress shown: a program that shows none (a scan, an
// engine client) does not load GIO and the nine libraries below it. Only functions with a
// fixed argument list are called, so each is forwarded as it stands.
#define GIO_FUNCTION(ret, name, params, args, ...) WIN_LAZY_FUNCTION("libgio-2.0.so.0", ret, name, params, args, __VA_ARGS__)
GIO_FUNCTION(GDBusConnection*, g_dbus_connection_new_for_address_sync,
             (const gchar* a, GDBusConnectionFlags f, GDBusAuthObserver* o, GCancellable* c, GError** e),
             (a, f, o, c, e), nullptr)
GIO_FUNCTION(void, g_dbus_connection_set_exit_on_close, (GDBusConnection* c, gboolean exit), (c, exit))
GIO_FUNCTION(gboolean, g_dbus_connection_is_closed, (GDBusConnection* c), (c), TRUE)
GIO_FUNCTION(gboolean, g_dbus_connection_emit_signal,
             (GDBusConnection* c, const gchar* to, const gchar* path, const gchar* iface, const gchar* signal,
              GVariant* parameters, GError** e),
             (c, to, path, iface, signal, parameters, e), FALSE)
GIO_FUNCTION(void, g_object_unref, (gpointer object), (object))
GIO_FUNCTION(void, g_error_free, (GError* e), (e))
GIO_FUNCTION(GVariant*, g_variant_new_string, (const gchar* text), (text), nullptr)
GIO_FUNCTION(GVariant*, g_variant_new_double, (gdouble value), (value), nullptr)
GIO_FUNCTION(GVariant*, g_variant_new_boolean, (gboolean value), (value), nullptr)
GIO_FUNCTION(GVariant*, g_variant_new_variant, (GVariant* value), (value), nullptr)
GIO_FUNCTION(GVariant*, g_variant_new_dict_entry, (GVariant* key, GVariant* value), (key, value), nullptr)
GIO_FUNCTION(GVariant*, g_variant_new_array, (const GVariantType* type, GVariant* const* children, gsize n),
             (type, children, n), nullptr)
GIO_FUNCTION(GVariant*, g_variant_new_tuple, (GVariant* const* children, gsize n), (children, n), nullptr)

namespace win {

namespace {

// The desktop file's id in the form the launcher-entry signal expects as its first argument.
constexpr const char* kAppUri = "application://sonavelle.desktop";
// The object path the signal is emitted from.
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/sonavelle";

// The session bus as the environment names it; never autolaunched (a program started
// without a session must not start a bus daemon of its own).
std::string SessionBusAddress() {
    // The environment's address wins; the `XDG_RUNTIME_DIR/bus` socket is used only when that file
    // exists, and "" means there is no bus to use.
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        std::string socket = std::string(run) + "/bus";
        if (::access(socket.c_str(), F_OK) == 0) return "unix:path=" + socket;
    }
    return {};
}

// Shared by every caller and guarded by `mutex`: the connection, the address it was made for, and
// the last state sent on it. `sentPermille` of -1 means nothing has been sent on this connection
// yet.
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

// Compares the current address with the cached one on each call. When it differs, the old
// connection is dropped and the sent state is reset, so the next update goes out again on the new
// bus.
GDBusConnection* Connection(BusState& s) {
    std::string address = SessionBusAddress();
    if (address != s.address) {
        if (s.connection) g_object_unref(s.connection);
        s.connection = nullptr;
        s.address = address;
        s.sentVisible = false;
        s.sentPermille = -1;
        if (!address.empty()) {
            // The flags authenticate as a client and register with the message bus, as a plain bus
            // connection needs.
            auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            GError* error = nullptr;
            s.connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
            // A failed connect leaves `connection` null but keeps the new `address`, so no retry
            // happens until the address changes.
            if (error) g_error_free(error);
            // With exit-on-close left on, GDBus would end the whole process when the bus goes
            // away.
            if (s.connection) g_dbus_connection_set_exit_on_close(s.connection, FALSE);
        }
    }
    return s.connection;
}

}  // namespace

void SetTaskbarProgress(bool visible, double fraction) {
    if (!std::isfinite(fraction)) fraction = 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The value is truncated to permille: 0.4567 gives 456, which is sent as 0.456. A hidden bar
    // always records 0.
    const int permille = visible ? static_cast<int>(fraction * 1000.0) : 0;
    BusState& s = State();
    std::lock_guard lock(s.mutex);
    GDBusConnection* bus = Connection(s);
    // A closed connection sends nothing, and it is not replaced unless the bus address changes.
    if (!bus || g_dbus_connection_is_closed(bus)) return;
    // Because the check is done in permille, 0.4561 and 0.4569 count as the same state, and the
    // second call sends nothing.
    if (s.sentPermille >= 0 && visible == s.sentVisible && permille == s.sentPermille) return;
    // (sa{sv}): the application and its properties.
    GVariant* const props[] = {
        g_variant_new_dict_entry(g_variant_new_string("progress"),
                                 g_variant_new_variant(g_variant_new_double(permille / 1000.0))),
        g_variant_new_dict_entry(g_variant_new_string("progress-visible"),
                                 g_variant_new_variant(g_variant_new_boolean(visible)))};
    // A null element type lets GVariant infer `{sv}` from the two entries, giving the `a{sv}` of
    // the payload.
    GVariant* const update[] = {g_variant_new_string(kAppUri), g_variant_new_array(nullptr, props, 2)};
    GError* error = nullptr;
    g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new_tuple(update, 2), &error);
    // On failure the sent state stays as it was, so the next call with the same values tries
    // again.
    if (error) {
        g_error_free(error);
        return;
    }
    s.sentVisible = visible;
    s.sentPermille = permille;
}

}  // namespace win
