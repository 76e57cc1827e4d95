// The framework under a window manager (openbox, started on the test's display): what
// only shows once a window manager places, stacks and decorates the windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <sys/wait.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Shell.h"
#include "tests/common/WxTestSupport.h"
#include "tests/ui/WaitFor.h"

// Last: Xlib's macros (Bool, Status, None …) would spoil the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>


namespace {

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("ui_wm_tests");

// The client windows the window manager manages, bottom to top.
std::vector<unsigned long> StackingOrder(Display* display) {
    Atom property = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        auto* windows = reinterpret_cast<unsigned long*>(data);
        out.assign(windows, windows + count);
        XFree(data);
    }
    return out;
}

unsigned long XWindowOf(wxWindow* w) {
    static auto gdkWindow = GtkFunction<void* (*)(void*)>("gtk_widget_get_window");
    static auto xid = GtkFunction<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
    void* gdk = gdkWindow && w && w->GetHandle() ? gdkWindow(w->GetHandle()) : nullptr;
    return gdk && xid ? xid(gdk) : 0;
}

// openbox on the display, for as long as the suite runs: the toolkit notices a window
// manager that went and a new one only late, so one restarted per test left the later
// tests with a display the toolkit took for unmanaged.
class WindowManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        if (XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) == 0) {
            if (testcommon::RunCommand("command -v openbox") == 0)
                manager_ = std::make_unique<testcommon::ChildProgram>(std::vector<std::string>{"openbox"},
                                                                      testcommon::ChildProgram::Output::Quiet);
        }
        XCloseDisplay(display);
    }
    static void TearDownTestSuite() {
        if (manager_) manager_->End(SIGTERM);
        manager_.reset();
    }
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        Atom selection = XInternAtom(display_, "WM_S0", False);
        if (XGetSelectionOwner(display_, selection) == 0 && !manager_) GTEST_SKIP() << "no openbox to manage the windows";
        ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(display_, selection) != 0; }));
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }
    Display* display_ = nullptr;
    static inline std::unique_ptr<testcommon::ChildProgram> manager_;
};

// A message box shown as the program starts, right after its main window, stays above
// that window: the window manager used to stack the window, shown later, over it.
TEST_F(WindowManager, MessageAtStartLiesAboveTheMainWindow) {
    CWinApp app("Sonavelle Ferrow Edition");
    auto* main = new CFrameWnd;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    wxWindow* frame = WxWindowOf(main);
    bool above = false;
    const wxLongLong end = wxGetLocalTimeMillis() + 15000;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxDialog* box = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) box = d;
        if (!box) return;
        std::vector<unsigned long> order = StackingOrder(display_);
        auto boxAt = std::find(order.begin(), order.end(), XWindowOf(box));
        auto frameAt = std::find(order.begin(), order.end(), XWindowOf(frame));
        if (boxAt != order.end() && frameAt != order.end() && boxAt > frameAt) above = true;
        // Once seen above, or after a generous deadline, the box is answered.
        if (above || wxGetLocalTimeMillis() > end) box->EndModal(wxID_OK);
    });
    watch.Start(20);
    EXPECT_EQ(AfxMessageBox("Die Datei enthält keine Audiodaten.", MB_OK | MB_ICONWARNING), IDOK);
    watch.Stop();
    EXPECT_TRUE(above);
    main->SendMessage(WM_CLOSE);
    WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
}

// A modal dialog ended before its owner is on screen (a file load whose progress dialog
// sees the task done at its first tick) returns at once: it used to wait in its modal
// loop for good, and the editor hung at the loading dialog.
class EndedAtFirstTick : public CDialog {
public:
    EndedAtFirstTick() : CDialog(329) {}
    bool OnInitDialog() override {
        SetTimer(1, 1);
        return true;
    }
    void OnTimer(UINT_PTR id) override {
        KillTimer(id);
        EndDialog(IDOK);
    }
};

TEST_F(WindowManager, DialogEndedWhileItsOwnerComesOnScreenReturns) {
    CWinApp app("Sonavelle Ferrow Edition");
    {
        // As at the program's start: the toolkit knows no window borders yet and shows
        // the frame only once the window manager has told them.
        wxFrame probe(nullptr, wxID_ANY, "");
        probe.GTKUpdateDecorSize(wxTopLevelWindow::DecorSize());
    }
    auto* main = new CFrameWnd;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    // A dialog left waiting is ended from outside after a generous deadline.
    bool stuck = false;
    const wxLongLong end = wxGetLocalTimeMillis() + 20000;
    wxTimer rescue;
    rescue.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (wxGetLocalTimeMillis() < end) return;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
                stuck = true;
                d->EndModal(wxID_CANCEL);
            }
    });
    rescue.Start(50);
    EndedAtFirstTick dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    rescue.Stop();
    EXPECT_FALSE(stuck);
    main->SendMessage(WM_CLOSE);
    WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
}

// The main window closed maximised comes back maximised at the next start, and one
// closed at its normal size at that size; the state is kept with the docking layout.
TEST_F(WindowManager, TheMainWindowComesBackMaximisedAsItWasClosed) {
    CWinApp app("Sonavelle Ferrow Edition");
    app.SetRegistryKey("Brimwick");
    app.SetRegistryBase("Settings");
    auto open = [&](int show) {
        auto* main = new CFrameWnd;
        if (!main->LoadFrame(128)) return static_cast<CFrameWnd*>(nullptr);
        app.m_pMainWnd = main;
        main->ShowWindow(show);
        // Shown once the window manager has placed it.
        const bool placed = WaitFor([&] {
            Atom property = XInternAtom(display_, "_NET_FRAME_EXTENTS", False), type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const unsigned long window = XWindowOf(WxWindowOf(main));
            const bool has = window && XGetWindowProperty(display_, window, property, 0, 4, False, AnyPropertyType,
                                                          &type, &format, &count, &after, &data) == Success &&
                             count == 4;
            if (data) XFree(data);
            return has && WxWindowOf(main)->IsShownOnScreen();
        });
        return placed ? main : nullptr;
    };
    auto close = [&](CFrameWnd* main) {
        main->SendMessage(WM_CLOSE);
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
    };
    for (bool maximised : {true, false}) {
        SCOPED_TRACE(maximised);
        CFrameWnd* main = open(SW_SHOW);
        ASSERT_NE(main, nullptr);
        auto* frame = static_cast<wxTopLevelWindow*>(WxWindowOf(main));
        if (frame->IsMaximized() != maximised) {
            frame->Maximize(maximised);
            ASSERT_TRUE(WaitFor([&] { return frame->IsMaximized() == maximised; }));
        }
        close(main);

        main = open(SW_SHOW);
        ASSERT_NE(main, nullptr);
        frame = static_cast<wxTopLevelWindow*>(WxWindowOf(main));
        // The window manager reports the state a moment after the window is on screen.
        if (maximised)
            EXPECT_TRUE(WaitFor([&] { return frame->IsMaximized(); }));
        else
            EXPECT_FALSE(WaitFor([&] { return frame->IsMaximized(); }, 1000));
        close(main);
    }
}

// The popup menu GTK has on screen: its window's corner, and the menu to cancel it.
struct ShownMenu {
    void* menu = nullptr;
    wxPoint corner;
};

// GLib's list node, as gtk_window_list_toplevels gives them.
struct List {
    void* data;
    List* next;
    List* prev;
};

ShownMenu FindShownMenu() {
    static auto toplevels = GtkFunction<List* (*)()>("gtk_window_list_toplevels");
    static auto freeList = GtkFunction<void (*)(List*)>("g_list_free");
    static auto windowType = GtkFunction<int (*)(void*)>("gtk_window_get_window_type");
    static auto visible = GtkFunction<int (*)(void*)>("gtk_widget_get_mapped");
    static auto child = GtkFunction<void* (*)(void*)>("gtk_bin_get_child");
    static const GtkType menuType("gtk_menu_get_type");
    static auto gdkWindow = GtkFunction<void* (*)(void*)>("gtk_widget_get_window");
    static auto origin = GtkFunction<int (*)(void*, int*, int*)>("gdk_window_get_origin");
    ShownMenu found;
    if (!toplevels || !freeList || !windowType || !visible || !child || !menuType || !gdkWindow || !origin)
        return found;
    List* all = toplevels();
    for (List* at = all; at && !found.menu; at = at->next) {
        void* menu = windowType(at->data) == 1 /* popup */ && visible(at->data) ? child(at->data) : nullptr;
        if (!menuType.Matches(menu)) continue;
        int x = 0, y = 0;
        if (void* gdk = gdkWindow(at->data)) origin(gdk, &x, &y);
        found = ShownMenu{menu, wxPoint(x, y)};
    }
    freeList(all);
    return found;
}

// A dialog whose button opens a menu below it, as the dialogs' "Mehr" buttons do.
class MenuBelowButton : public CDialog {
public:
    MenuBelowButton() : CDialog(329) {}
    bool OnInitDialog() override {
        SetTimer(1, 50);
        return true;
    }
    void OnTimer(UINT_PTR id) override {
        wxWindow* dialog = WxWindowOf(this);
        if (!dialog || !dialog->IsShownOnScreen()) return;
        CWnd* button = GetDlgItem(IDCANCEL);
        const RECT r = button->GetWindowRect();
        buttonOnScreen = WxWindowOf(button)->GetScreenRect();
        // The window manager may still be placing the dialog: both ways of asking for
        // the button's place must hold still for a tick (a loaded run read one of them
        // before the move and the other after it).
        const std::pair<RECT, wxRect> place{r, buttonOnScreen};
        const bool settled = lastPlace && lastPlace->first == r && lastPlace->second == buttonOnScreen;
        lastPlace = place;
        if (!settled && ++ticks < 100) return;
        KillTimer(id);
        MenuItem popup{MenuItem::Kind::Popup, 0, "", false, false, {MenuItem{MenuItem::Kind::Command, 32800, "Eins"}}};
        // Looked at while the menu runs its own loop, then closed as Escape would.
        wxTimer look;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            static auto cancel = GtkFunction<void (*)(void*)>("gtk_menu_shell_cancel");
            const ShownMenu shown = FindShownMenu();
            if (!shown.menu || !cancel) return;
            menuCorner = shown.corner;
            cancel(shown.menu);
        });
        look.Start(50);
        TrackPopupMenu(popup, POINT{r.left, r.bottom}, this);
        look.Stop();
        EndDialog(IDOK);
    }
    wxRect buttonOnScreen;
    std::optional<wxPoint> menuCorner;

private:
    std::optional<std::pair<RECT, wxRect>> lastPlace;
    int ticks = 0;
};

// The menu of a dialog's button opens below the button: it used to open a title bar's
// height too high, over the button, as the button's place on the screen was taken from
// the dialog's frame instead of its client area.
TEST_F(WindowManager, AButtonsMenuOpensBelowTheButton) {
    CWinApp app("Sonavelle Ferrow Edition");
    auto* main = new CFrameWnd;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    MenuBelowButton dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(dialog.menuCorner.has_value()) << "no menu came on screen";
    EXPECT_NEAR(dialog.menuCorner->y, dialog.buttonOnScreen.GetBottom() + 1, 2);
    EXPECT_NEAR(dialog.menuCorner->x, dialog.buttonOnScreen.GetLeft(), 2);
    main->SendMessage(WM_CLOSE);
    WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
}

}  // namespace
