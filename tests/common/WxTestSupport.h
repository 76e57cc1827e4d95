// What the GUI tests share: the wx framework for a whole test binary, and the user's
// mouse as events sent to a window.
#pragma once

#include <dlfcn.h>

#include <wx/event.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"

namespace testcommon {

// Started on the display before the binary's first test, stopped after its last.
// `then` does what the binary needs once the framework runs (control containers,
// classes of its own).
class WxTestEnvironment : public ::testing::Environment {
public:
    explicit WxTestEnvironment(std::string program, std::function<void()> then = {})
        : program_(std::move(program)), then_(std::move(then)) {}
    void SetUp() override {
        ASSERT_TRUE(StartWxFramework(argc_, argv_)) << "no display";
        // wx's own complaints go to the test's output: as message boxes nobody closes
        // they held the program in a modal loop for good.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        if (then_) then_();
    }
    void TearDown() override { StopWxFramework(); }

private:
    std::string program_;
    std::function<void()> then_;
    int argc_ = 1;
    char* argv_[2] = {program_.data(), nullptr};
};

// Registers the environment with the test framework, which owns it.
inline ::testing::Environment* AddWxTestEnvironment(std::string program, std::function<void()> then = {}) {
    return ::testing::AddGlobalTestEnvironment(new WxTestEnvironment(std::move(program), std::move(then)));
}

// Returns once the display has carried out every request sent to it so far and the
// events it answered with (a window's new place and size …) have been handled.
inline void SyncWithDisplay() {
    using Default = void* (*)();
    using Sync = void (*)(void*);
    static auto display = reinterpret_cast<Default>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    if (display && sync && display()) sync(display());
    PumpEvents(0);
}

// Handles events until `done` holds, checked after each round trip to the display, or
// until `seconds` have passed (false then). The deadline is for a loaded machine; a
// quick one returns as soon as the display has answered.
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        SyncWithDisplay();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        PumpEvents(20);
    }
}

// Handles events until top-level window `w` is deleted: wx deletes a closed one once idle.
inline bool PumpUntilDestroyed(const wxWindow* w, int seconds = 30) {
    return PumpUntil([w] { return !w || !wxTopLevelWindows.Find(const_cast<wxWindow*>(w)); }, seconds);
}

// Paints `w` anew and returns once the display holds the picture, as a screenshot needs.
// Until `host` is on screen with a panel child shown: a property page activated in it.
inline bool PumpUntilPageShown(const std::function<wxWindow*()>& windowOf, int seconds = 30) {
    return PumpUntil(
        [&windowOf] {
            wxWindow* w = windowOf();
            if (!w || !w->IsShownOnScreen()) return false;
            for (wxWindow* c : w->GetChildren())
                if (dynamic_cast<wxPanel*>(c) && c->IsShownOnScreen()) return true;
            return false;
        },
        seconds);
}

// Whether GTK has given `w` the place wx gave it (until its next layout a control just
// shown has none: 1 × 1 in its parent's corner).
inline bool PlacedByGtk(wxWindow* w) {
    GtkPlace given{};
    if (!GetGtkPlace(w, given)) return true;
    const wxRect placed = w->GetRect();
    return given.x == placed.x && given.y == placed.y && given.width == placed.width && given.height == placed.height;
}

inline void RepaintAndSync(wxWindow* w, int seconds = 30) {
    using Mapped = int (*)(void*);
    static auto mapped = reinterpret_cast<Mapped>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    auto onScreen = [](wxWindow* x) { return !mapped || !x->IsShown() || mapped(x->GetHandle()); };
    // A child created just now draws only once the display has mapped it.
    PumpUntil([&] {
        if (!onScreen(w)) return false;
        for (wxWindow* child : w->GetChildren())
            if (!onScreen(child)) return false;
        return true;
    }, seconds);
    w->Refresh();
    w->Update();
    SyncWithDisplay();
}

// Gtk's critical messages and warnings while it lives. Gtk 3 logs through GLib's
// structured log, which no handler set per domain sees: a log writer of the process,
// set once, hands them to the catcher of the moment and then to GLib's own writer.
class GtkLogCatcher {
public:
    GtkLogCatcher() {
        using Writer = int (*)(int, const Field*, std::size_t, void*);
        using SetWriter = void (*)(Writer, void*, void (*)(void*));
        static const bool installed = [] {
            auto set = reinterpret_cast<SetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
            if (set) set(&Write, nullptr, nullptr);
            return set != nullptr;
        }();
        if (installed) Active() = this;
    }
    ~GtkLogCatcher() {
        if (Active() == this) Active() = nullptr;
    }
    GtkLogCatcher(const GtkLogCatcher&) = delete;
    GtkLogCatcher& operator=(const GtkLogCatcher&) = delete;
    std::vector<std::string> messages;

private:
    struct Field {  // GLogField
        const char* key;
        const void* value;
        long length;
    };
    static GtkLogCatcher*& Active() {
        static GtkLogCatcher* active = nullptr;
        return active;
    }
    static int Write(int level, const Field* fields, std::size_t count, void* data) {
        constexpr int kCriticalOrWarning = (1 << 3) | (1 << 4);
        std::string domain, message;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string key = fields[i].key;
            const auto* text = static_cast<const char*>(fields[i].value);
            if (!text || (key != "GLIB_DOMAIN" && key != "MESSAGE")) continue;
            (key == "MESSAGE" ? message : domain) =
                fields[i].length < 0 ? std::string(text) : std::string(text, std::size_t(fields[i].length));
        }
        if (Active() && (level & kCriticalOrWarning) && (domain == "Gtk" || domain == "Gdk"))
            Active()->messages.push_back(domain + ": " + message);
        using Writer = int (*)(int, const Field*, std::size_t, void*);
        static auto standard = reinterpret_cast<Writer>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
        return standard ? standard(level, fields, count, data) : 1;
    }
};

// A left click at `at` (client coordinates), as the window's own handler receives it.
inline void SendLeftClick(wxWindow* w, wxPoint at) {
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.SetEventObject(w);
        e.m_leftDown = type == wxEVT_LEFT_DOWN;
        w->GetEventHandler()->ProcessEvent(e);
    }
}

}  // namespace testcommon
