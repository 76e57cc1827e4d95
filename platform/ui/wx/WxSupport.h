// What code that draws or uses wx widgets directly needs from the wx layer: the
// drawing surface CDC, the wx window behind a CWnd, id and colour conversions.
#pragma once

#include <dlfcn.h>

#include <functional>
#include <string>

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/string.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "platform/com/Bstr.h"
#include "platform/ui/Wnd.h"

// The handle of a window is its wxWindow.
inline wxWindow* ToWx(HWND hwnd) { return reinterpret_cast<wxWindow*>(hwnd); }
inline HWND ToHandle(wxWindow* window) { return reinterpret_cast<HWND>(window); }
// The wx window of a framework window (null without one). Dialog code reaches the
// native widgets of its layout this way: static_cast<wxListCtrl*>(WxWindowOf(GetDlgItem(1139))).
inline wxWindow* WxWindowOf(const CWnd* wnd) { return wnd ? ToWx(wnd->GetSafeHwnd()) : nullptr; }

// Window and command ids: IDOK and IDCANCEL are wx's own OK and Cancel; ids wx cannot
// take (0x7FFF and above, or in its stock range) get wx ids of their own for the run;
// every other id is the same number.
int ToWxId(int id);
int FromWxId(int wxId);
// A layout's edit field was left; it rises to the dialog as a command does.
wxDECLARE_EVENT(EVT_EDIT_LEFT, wxCommandEvent);
int ToWxCommandId(UINT command);
UINT FromWxCommandId(int wxId);

// A text that is no UTF-8 (a file name from an old disk) shows with U+FFFD in place of what is not.
inline wxString ToWxString(const std::string& s) { return wxString::FromUTF8(win::ValidUtf8(s)); }
inline std::string FromWxString(const wxString& s) { return std::string(s.utf8_str()); }

inline wxColour ToWxColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromWxColour(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }
inline wxRect ToWxRect(const RECT& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }
inline RECT FromWxRect(const wxRect& r) { return RECT{r.x, r.y, r.x + r.width, r.y + r.height}; }

// A drawing surface: the wx device context of a paint, with the few helpers the
// program's views use in the spelling they use.
class CDC {
public:
    explicit CDC(wxDC& dc) : dc_(dc) {}
    wxDC& Dc() { return dc_; }
    wxDC* operator->() { return &dc_; }
    void FillSolidRect(const RECT& rect, COLORREF color);

private:
    wxDC& dc_;
};

// An update run at idle time when something happened since the last one (an input, a
// command, a timer's tick, posted work: any event but the idle time's own, its UI updates
// and paints, and what Happened() is told), at most every `interval` ms. One asked for sooner runs once when the interval
// is over, so the result of a key shows without waiting for the next event; the timer
// that brings it is no happening, so an untouched program is not woken again.
class IntervalUpdate : private wxTimer {
public:
    explicit IntervalUpdate(std::function<void()> update, long interval = 100)
        : update_(std::move(update)), interval_(interval) {
        if (Watch().users++ == 0) wxEvtHandler::AddFilter(&Watch());
    }
    ~IntervalUpdate() override {
        Stop();
        if (--Watch().users == 0) wxEvtHandler::RemoveFilter(&Watch());
    }
    void Request() {
        if (Watch().count == seen_) return;
        const wxLongLong now = wxGetLocalTimeMillis();
        const long since = (now - last_).ToLong();
        if (since >= interval_ || since < 0) {
            Stop();
            Run(now);
        } else if (!IsRunning()) {
            StartOnce(int(interval_ - since));
        }
    }
    // Whether an update asked for waits for the interval's end.
    bool Waiting() const { return IsRunning(); }
    // Something happened that sends no wx event (a framework timer's tick, which may end
    // a command's work): the next idle time updates.
    static void Happened() { ++Watch().count; }

private:
    // Counts the events that may change what an update shows.
    struct Happenings : wxEventFilter {
        int FilterEvent(wxEvent& event) override;
        unsigned long long count = 0;
        int users = 0;
    };
    static Happenings& Watch() {
        static Happenings watch;
        return watch;
    }
    void Notify() override { Run(wxGetLocalTimeMillis()); }
    void Run(wxLongLong now) {
        last_ = now;
        update_();
        // What the update itself set off is no reason for another.
        seen_ = Watch().count;
    }
    std::function<void()> update_;
    long interval_;
    wxLongLong last_ = 0;
    unsigned long long seen_ = ~0ULL;
};

// Premultiplied BGRA rows (as CAlphaBitmap and image buttons keep them) → a wx image
// with straight alpha.
class wxImage;
wxImage ImageFromPremultipliedBgra(const BYTE* bgra, int width, int height);

// Gives a message box wx's translated button labels ("Ja", "Nein", "Abbrechen" …)
// for the Windows button set `buttons` (MB_YESNO …).
class wxMessageDialogBase;
void SetMessageBoxLabels(wxMessageDialogBase& dialog, UINT buttons);

// wx shows a frame only once the window manager has told the size of its decoration.
// A modal window shown before then (a message at start) was mapped first, and the
// window manager stacked the frame over it: the program seemed to hang. Modal windows
// wait for their owner to be on screen.
void WaitForOwnerOnScreen(wxWindow* owner);

// On a busy machine the window manager's own placement of a new window could land after
// the place the program gave it (a dialog or preview came up in the screen's corner now
// and then). Called before or right after it is shown: for a few seconds the window is
// put back where the program placed it (its position now) until it has stayed there.
class wxTopLevelWindow;
void KeepWherePlaced(wxTopLevelWindow* window);

// Delivers a message from a control's window to the framework: to the CWnd of that
// window (so a class that wraps the control sees it first), or straight to the control.
LRESULT DeliverControlMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam);

// A function of the GTK toolkit that wx has loaded, for the few things wx does not
// reach (the build has no GTK headers); null when the toolkit lacks it.
template <class Function>
Function GtkFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// A GTK widget class, named by its type function ("gtk_menu_get_type" …), looked up
// once: tells whether a widget is of that class or of one derived from it.
class GtkType {
public:
    explicit GtkType(const char* typeFunction)
        : typeOf_(GtkFunction<TypeOf>(typeFunction)), isA_(GtkFunction<IsA>("g_type_check_instance_is_a")) {}
    // False without the toolkit or without that class in it.
    explicit operator bool() const { return typeOf_ && isA_; }
    bool Matches(void* widget) const { return widget && typeOf_ && isA_ && isA_(widget, typeOf_()); }

private:
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    TypeOf typeOf_;
    IsA isA_;
};

// GTK's own place for a child widget (its allocation, which wx does not track), in the
// coordinates wx gives children: 1 × 1 until GTK has laid it out; nothing without GTK.
struct GtkPlace {
    int x, y, width, height;
};
inline bool GetGtkPlace(wxWindow* w, GtkPlace& place) {
    static auto get = GtkFunction<void (*)(void*, GtkPlace*)>("gtk_widget_get_allocation");
    if (!get || !w->GetHandle()) return false;
    get(w->GetHandle(), &place);
    return true;
}

// The normal-size toolbar image of `command` from whichever toolbar resource has it (an
// empty image when none does).
class wxBitmap;
wxBitmap ToolbarCommandImage(UINT command);
