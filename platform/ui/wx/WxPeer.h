// Inside the wx layer: the host that makes window peers, the peer of a plain window
// that the others extend, and what each peer's file needs from the rest. Each kind
// of window has its peer in a file of its own (WxFramePeer.cpp, WxToolBarPeer.cpp …).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <wx/string.h>
#include <wx/timer.h>

#include "platform/ui/App.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxSupport.h"

class wxFrame;
class wxMenu;
class wxMenuBar;
class wxMouseState;
struct DialogItem;

namespace wxui {

class WxPeer;
class WxFramePeer;

std::string AppName();
// wx key codes and Windows virtual keys (0: a key the program has no name for).
UINT VirtualKey(int code);
int WxKeyOf(UINT vk);

// Menus (WxMenus.cpp). Puts the recent files where the menu (or a menu in it) has
// its first recent-file item.
void RefreshRecentFiles(wxMenu* menu);
// Puts `items` in place of the menu's items (the recent files kept).
void ReplaceMenuItems(wxMenu* menu, const std::vector<MenuItem>& items);
// The menu texts of the application's recent files.
std::vector<std::string> RecentFileNames();
// Each menu's key group is taken off the window again; the items keep showing their keys.
void UnbindMenuKeys(wxFrame& frame, wxMenuBar& bar);

class WxHost : public IUiHost {
public:
    WxHost();
    ~WxHost() override;
    void Post(std::function<void()> work) override;
    void SetTimer(CWnd* wnd, UINT_PTR id, UINT ms) override;
    void KillTimer(CWnd* wnd, UINT_PTR id) override;
    void KillAllTimers(CWnd* wnd) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool CreateWindowPeer(CWnd& wnd, const WindowCreate& params) override;
    CWnd* FromHandle(HWND hwnd) override;
    void Quit(int exitCode) override;
    UINT TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner) override;
    int LogicalDpi() override;
    int ScrollBarWidth() override;

    WxPeer* PeerOf(wxWindow* w) {
        auto it = peers_.find(w);
        return it == peers_.end() ? nullptr : it->second;
    }
    void Register(wxWindow* w, WxPeer* p) { peers_[w] = p; }
    void Forget(wxWindow* w) { peers_.erase(w); }
    WxPeer* Wrap(wxWindow* w);
    int exitCode = 0;

private:
    class Timer : public wxTimer {
    public:
        Timer(CWnd* wnd, UINT_PTR id) : wnd_(wnd), alive_(wnd->AliveToken()), id_(id) {}
        void Notify() override {
            // A tick sends no wx event, but its work may change what the status bars show.
            IntervalUpdate::Happened();
            if (!alive_.expired()) wnd_->SendMessage(WM_TIMER, id_, 0);
        }

    private:
        CWnd* wnd_;
        std::weak_ptr<int> alive_;
        UINT_PTR id_;
    };
    void Retire(std::unique_ptr<Timer> timer);
    std::unordered_map<wxWindow*, WxPeer*> peers_;
    std::map<std::pair<CWnd*, UINT_PTR>, std::unique_ptr<Timer>> timers_;
    std::vector<std::unique_ptr<Timer>> retired_;
};

// The peer of a window: a plain child window, a control's window, a window of a
// dialog layout; the peers of frames, bars, panes and dialogs extend it.
class WxPeer : public IWindowPeer {
public:
    WxPeer(WxHost& host, wxWindow* window, CWnd* wnd, WindowKind kind);
    ~WxPeer() override = default;

    HWND Handle() override { return ToHandle(window_); }
    void SetText(const std::string& text) override;
    std::string GetText() override;
    RECT ClientRect() override;
    RECT ScreenRect() override;
    POINT ClientToScreen(POINT p) override;
    void Move(const RECT& r, bool repaint) override;
    void Show(int command) override;
    bool IsVisible() override;
    void Enable(bool on) override;
    bool IsEnabled() override;
    void Invalidate(bool erase) override;
    void Update() override;
    void SetFocus() override;
    bool HasFocus() override;
    CWnd* Parent() override;
    std::vector<CWnd*> Children() override;
    int ControlId() override { return FromWxId(window_->GetId()); }
    IUnknown* ControlUnknown() override { return control_; }
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Destroy() override;

    int GetCheck() override;
    void SetCheck(int check) override;
    int AddItem(const std::string& text) override;
    void ResetItems() override;
    int ItemCount() override;
    std::string ItemText(int i) override;
    int GetSelection() override;
    bool SetSelection(int i) override;
    void SetRange(int low, int high) override;
    void SetPos(int pos) override;
    int GetPos() override;
    void SetFont(const CFont* font) override;
    void SetColors(COLORREF back, COLORREF text) override;
    void Capture(bool on) override;
    void SetClientSize(int cx, int cy) override { window_->SetClientSize(cx, cy); }
    void CenterOnOwner() override {
        if (window_->IsTopLevel()) window_->CentreOnParent();
    }
    void AcceptFiles(bool accept) override;
    void PlaceAfter(IWindowPeer* sibling) override;

    wxWindow* Window() const { return window_; }
    CWnd* Wnd() const { return wnd_; }
    WindowKind Kind() const { return kind_; }
    void OwnWnd(std::unique_ptr<CWnd> w) { owned_ = std::move(w); }
    void SetControl(IUnknown* control) { control_ = control; }
    // Window messages from wx events, for windows whose CWnd is one of the framework's.
    void BindMessages(bool paint);
    // A child window, bar or layout was made inside this window.
    virtual void ChildAdded() {}

protected:
    // Where a window is on the screen, also while its top-level window is not shown yet
    // (wx asks the window system only for shown windows).
    static wxPoint ScreenPosition(wxWindow* w);
    // Where the client area's corner is on the screen (a top-level window's lies inside
    // its frame).
    static wxPoint ClientOrigin(wxWindow* w);
    static RECT ScreenRectOf(wxWindow* w);
    // Before the children go (frames take their docking layout down first).
    virtual void BeforeTeardown() {}
    // The wx window is going away (or we take it away): notify, children first.
    void Teardown();
    void WindowGone() {
        if (!dying_) Teardown();
        delete this;
    }
    LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) { return wnd_ ? wnd_->SendMessage(message, w, l) : 0; }

    WxHost& host_;
    wxWindow* window_;
    CWnd* wnd_;
    WindowKind kind_;
    std::unique_ptr<CWnd> owned_;
    CComPtr<IUnknown> control_;
    bool dying_ = false;
    bool filesBound_ = false;
    int low_ = 0;  // a progress bar's lower end (wx's gauges start at 0)
};

// Dialog layouts (WxLayout.cpp): the controls of `items` in `container`, placed in
// dialog units of `ref`.
void BuildLayout(WxHost& host, wxWindow* container, const std::vector<DialogItem>& items, wxWindow* ref);

// The peers of each kind of window, each made in its peer's file; null when the window
// cannot be made. The peer is attached to `wnd` unless said otherwise.
WxPeer* CreateFramePeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);
// A document window: a page of `mdi`'s notebook, or a frame of its own without one.
WxPeer* CreateMdiChildPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, WxFramePeer* mdi);
WxPeer* CreateDialogPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);
WxPeer* CreateDialogChildPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);
WxPeer* CreateToolBarPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, WxFramePeer& frame);
// A toolbar inside another window (a pane), placed by its owner.
WxPeer* CreateChildToolBarPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);
WxPeer* CreateDockPanePeer(WxHost& host, CWnd& wnd, const WindowCreate& p, WxFramePeer& frame);
WxPeer* CreateStatusBarPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);
// A list view (WxListPeer.cpp); `wnd` is a CListCtrl.
WxPeer* CreateListPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);
// An extended combo box (WxComboExPeer.cpp); `wnd` is a CComboBoxEx.
WxPeer* CreateComboExPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);
// A tree view (WxTreePeer.cpp); `wnd` is a CTreeCtrl.
WxPeer* CreateTreePeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent);

}  // namespace wxui
