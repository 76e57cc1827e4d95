// The task bar progress reaches a session bus: a private dbus-daemon, and a second
// connection that listens for the launcher-entry signal.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Taskbar.h"

namespace taskbartest {
namespace {

// One received signal, decoded. progress stays -1 and visible stays false when the signal lacks
// those properties.
struct Update {
    std::string uri;
    double progress = -1.0;
    bool visible = false;
};

// GDBus signal callback. The parameters are (string, dictionary): "&s" borrows the string from
// parameters, while "@a{sv}" returns a new reference to the dictionary, which is released below.
// g_variant_lookup writes only when the key is present.
void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) {
    auto* updates = static_cast<std::vector<Update>*>(data);
    Update u;
    const gchar* uri = nullptr;
    GVariant* props = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uri, &props);
    u.uri = uri;
    g_variant_lookup(props, "progress", "d", &u.progress);
    // Read into a gboolean, which is int-sized, because "b" writes a gboolean and not a C++ bool.
    gboolean visible = FALSE;
    g_variant_lookup(props, "progress-visible", "b", &visible);
    u.visible = visible;
    g_variant_unref(props);
    updates->push_back(u);
}

// Starts a private session bus for each test and points DBUS_SESSION_BUS_ADDRESS at it, so the
// code under test connects there. A second connection subscribes to the Update signals of the
// launcher-entry interface.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
        GError* error = nullptr;
        // If the daemon cannot be started, the test is skipped instead of failed.
        daemon_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
        if (!daemon_) {
            g_clear_error(&error);
            GTEST_SKIP() << "no dbus-daemon";
        }
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        gsize length = 0;
        // With --print-address the daemon writes its bus address as the first line on stdout. The
        // read blocks until that line arrives.
        char* line = g_data_input_stream_read_line(out, &length, nullptr, &error);
        g_object_unref(out);
        ASSERT_NE(line, nullptr);
        address_ = line;
        g_free(line);
        // The previous value is kept so that TearDown can put it back.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old, hadOld_ = true;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // A client that authenticates and registers with the bus, which a connection needs before
        // the bus routes signals to it.
        listener_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(listener_, nullptr) << (error ? error->message : "");
        // Null sender, path and argument match any sender and any object. OnSignal appends to
        // updates_ through its data pointer.
        subscription_ = g_dbus_connection_signal_subscribe(listener_, nullptr, "com.canonical.Unity.LauncherEntry",
                                                           "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           OnSignal, &updates_, nullptr);
        // The subscription is in place once the bus answered a call after it.
        GVariant* reply = g_dbus_connection_call_sync(listener_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
        // Only the round trip matters; the reply itself is dropped.
        if (reply) g_variant_unref(reply);
    }
    void TearDown() override {
        if (listener_) {
            // The subscription is removed before the connection it belongs to is released.
            g_dbus_connection_signal_unsubscribe(listener_, subscription_);
            g_object_unref(listener_);
        }
        if (daemon_) {
            // The daemon is killed and then waited for, so no exited child is left behind.
            g_subprocess_force_exit(daemon_);
            g_subprocess_wait(daemon_, nullptr, nullptr);
            g_object_unref(daemon_);
        }
        if (hadOld_)
            setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        win::SetTaskbarProgress(false, 0.0);  // forgets the private bus
    }
    // Dispatches the listener's signals until `count` arrived (generous deadline).
    bool WaitFor(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (updates_.size() < count && std::chrono::steady_clock::now() < deadline) {
            // A non-blocking pass over the default main context; when nothing was dispatched, it
            // sleeps 2 ms instead of spinning.
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return updates_.size() >= count;
    }

    GSubprocess* daemon_ = nullptr;
    GDBusConnection* listener_ = nullptr;
    guint subscription_ = 0;
    std::string address_, old_;
    bool hadOld_ = false;
    std::vector<Update> updates_;
};

TEST_F(PrivateBus, ProgressIsSentAsLauncherEntryUpdates) {
    win::SetTaskbarProgress(true, 0.42);
    ASSERT_TRUE(WaitFor(1));
    // The entry URI is fixed; it is not taken from the progress call.
    EXPECT_EQ(updates_[0].uri, "application://sonavelle.desktop");
    EXPECT_NEAR(updates_[0].progress, 0.42, 1e-9);
    EXPECT_TRUE(updates_[0].visible);
    // The same state again sends nothing; the progress taken away does.
    win::SetTaskbarProgress(true, 0.42);
    win::SetTaskbarProgress(false, 0.0);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_FALSE(updates_[1].visible);
    // Exactly two updates arrived: the repeated 0.42 call produced none.
    EXPECT_EQ(updates_.size(), 2u);
}

}  // namespace
}  // namespace taskbartest
