// The windowing layer as the framework core sees it: the user-interface loop (posted
// work, timers), the wait cursor, and making real windows for CWnd objects.
//
// The wx layer installs its host when the program starts; without one the headless
// host serves, so documents, commands and timers work in unit tests with no display.
#pragma once

#include <functional>
#include <string>

#include "platform/win/ComTypes.h"
#include "platform/win/WinTypes.h"

class CWnd;
struct DialogTemplate;
struct IUnknown;
struct MenuItem;

enum class WindowKind {
    Frame,        // a top-level frame (SDI main window)
    MdiFrame,     // the MDI main frame
    MdiChild,     // a document window inside the MDI frame
    Child,        // a plain child window (views, control hosts)
    Dialog,       // a dialog built from a layout (modal or modeless)
    DialogChild,  // a borderless child built from a layout (pages, bars, pane dialogs)
    Control,      // a control created by class identifier
    ToolBar,      // a dockable toolbar of a toolbar resource (resourceId)
    DockPane,     // a docking pane of the frame (text: caption; optional layout)
    StatusBar,    // a status bar at the bottom of its frame
    ListView,     // a list view (CListCtrl; LVS_* styles)
    ComboBoxEx,   // a drop-down list with icons and indentation (CComboBoxEx)
    TreeView,     // a tree view (CTreeCtrl)
};

struct WindowCreate {
    WindowKind kind = WindowKind::Child;
    CWnd* parent = nullptr;
    std::string text;
    RECT rect{};
    int id = 0;
    DWORD style = WS_CHILD | WS_VISIBLE;
    const DialogTemplate* layout = nullptr;  // Dialog and DialogChild
    UINT resourceId = 0;                     // frames: menu, accelerators, icon
    IUnknown* control = nullptr;             // Control: the object made by class identifier
    bool modal = false;                      // Dialog
    bool scrolls = false;                    // DialogChild: its content may outgrow it (SetContentSize)
};

class IUiHost {
public:
    virtual ~IUiHost() = default;
    // Runs `work` later on the user-interface loop, in posting order.
    virtual void Post(std::function<void()> work) = 0;
    // Window timers: WM_TIMER with the id reaches `wnd` every `ms` until killed.
    // Setting a running id again restarts it with the new period.
    virtual void SetTimer(CWnd* wnd, UINT_PTR id, UINT ms) = 0;
    virtual void KillTimer(CWnd* wnd, UINT_PTR id) = 0;
    virtual void KillAllTimers(CWnd* wnd) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Gives `wnd` a real window (a peer) as `params` describe; false when it failed.
    virtual bool CreateWindowPeer(CWnd& wnd, const WindowCreate& params) = 0;
    virtual CWnd* FromHandle(HWND hwnd) = 0;
    // Ends the user-interface loop with an exit code (PostQuitMessage).
    virtual void Quit(int exitCode) = 0;
    // Shows a popup menu at a screen point; the chosen command (0: none) goes to
    // `owner` as WM_COMMAND and is returned.
    virtual UINT TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner) = 0;
    // Horizontal logical pixels per inch of the screen.
    virtual int LogicalDpi() { return 96; }
    // How much room a scroll bar beside a window's content takes (none without a display).
    virtual int ScrollBarWidth() { return 0; }
};

IUiHost& GetUiHost();
// Installs a host (null restores the built-in headless one). The caller keeps ownership.
void SetUiHost(IUiHost* host);

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    CWaitCursor() { GetUiHost().BeginWaitCursor(); }
    ~CWaitCursor() { GetUiHost().EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
