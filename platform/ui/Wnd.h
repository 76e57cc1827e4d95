// CWnd: a window of the framework. The object holds the behaviour (message handlers,
// command routing); a peer of the windowing layer holds the real window. Without a
// peer (before Create, after destruction, or in headless runs that never made one)
// the calls that need a window do nothing and answer defaults.
//
// Messages: SendMessage calls WindowProc, which offers the message to the handlers
// registered with ON_MESSAGE and to the virtual On* handlers, and otherwise to the
// peer's default handling (for a hosted control, the control itself).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/ui/CmdTarget.h"
#include "platform/ui/ControlHost.h"

class CDC;  // a drawing surface of the windowing layer; opaque to the core
class CWnd;
struct CFont;
class CFrameWnd;

// The windowing layer's side of one window.
class IWindowPeer {
public:
    virtual ~IWindowPeer() = default;
    virtual HWND Handle() = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() = 0;
    virtual RECT ClientRect() = 0;          // origin (0, 0)
    virtual RECT ScreenRect() = 0;          // the whole window in screen coordinates
    virtual POINT ClientToScreen(POINT p) = 0;
    virtual void Move(const RECT& inParentClient, bool repaint) = 0;
    virtual void Show(int command) = 0;
    virtual bool IsVisible() = 0;
    virtual void Enable(bool on) = 0;
    virtual bool IsEnabled() = 0;
    virtual void Invalidate(bool erase) = 0;
    virtual void Update() = 0;
    virtual void SetFocus() = 0;
    virtual bool HasFocus() = 0;
    virtual CWnd* Parent() = 0;
    // Direct children, first to last (the order of GetTopWindow / GW_HWNDNEXT).
    virtual std::vector<CWnd*> Children() = 0;
    virtual int ControlId() = 0;
    // The hosted control's object, when this window is a hosted control.
    virtual IUnknown* ControlUnknown() = 0;
    // What the window does with a message its CWnd did not handle.
    virtual LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Destroys the real window; the peer is gone afterwards.
    virtual void Destroy() = 0;
    // Files dropped on the window reach CWnd::OnDropFiles.
    virtual void AcceptFiles(bool) {}
    // The state of standard controls, for windows that are one (others ignore it).
    virtual int GetCheck() { return BST_UNCHECKED; }
    virtual void SetCheck(int) {}
    virtual int AddItem(const std::string&) { return CB_ERR; }
    virtual void ResetItems() {}
    virtual int ItemCount() { return 0; }
    virtual std::string ItemText(int) { return {}; }
    virtual int GetSelection() { return CB_ERR; }
    virtual bool SetSelection(int) { return false; }
    virtual void SetRange(int, int) {}
    virtual void SetPos(int) {}
    virtual int GetPos() { return 0; }
    virtual void SetFont(const CFont*) {}
    // In place of WM_CTLCOLOR*: the window's background and text colour.
    virtual void SetColors(COLORREF, COLORREF) {}
    virtual void Capture(bool) {}
    // Top-level windows: the client area becomes cx × cy (the frame the window manager
    // adds comes on top), and the window goes to the middle of its owner.
    virtual void SetClientSize(int cx, int cy) {
        const RECT outer = ScreenRect(), inner = ClientRect();
        Move(RECT{outer.left, outer.top, outer.right + cx - inner.Width(), outer.bottom + cy - inner.Height()}, true);
    }
    virtual void CenterOnOwner() {}
    // Windows made to scroll (WindowCreate::scrolls): the client area, where the content is
    // laid out, is at least cx × cy; where the window is smaller, the content scrolls in it.
    virtual void SetContentSize(SIZE) {}
    // The window comes right after `sibling` (a child of the same parent) among the
    // parent's children, in the order Tab walks and Children gives.
    virtual void PlaceAfter(IWindowPeer* /*sibling*/) {}
};

// The standard controls' messages (BM_SETCHECK, CB_ADDSTRING, PBM_SETPOS …) carried
// out on a peer; `handled` false for any other message.
LRESULT StandardControlMessage(IWindowPeer& peer, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    HWND GetSafeHwnd() const;
    IWindowPeer* GetPeer() const { return peer_; }
    // The windowing layer attaches and detaches peers.
    void AttachPeer(IWindowPeer* peer) { peer_ = peer; }
    void DetachPeer() { peer_ = nullptr; }
    static CWnd* FromHandle(HWND hwnd);

    // Text and geometry.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    RECT GetClientRect() const;
    RECT GetWindowRect() const;  // screen coordinates
    void ScreenToClient(RECT& rect) const;
    void ScreenToClient(POINT& point) const;
    void ClientToScreen(RECT& rect) const;
    void ClientToScreen(POINT& point) const;
    void MoveWindow(const RECT& rect, bool repaint = true);
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    // Top-level windows only.
    void SetClientSize(int cx, int cy) {
        if (peer_) peer_->SetClientSize(cx, cy);
    }
    void CenterWindow() {
        if (peer_) peer_->CenterOnOwner();
    }
    // Windows made to scroll only: the smallest client area their content is laid out in.
    void SetContentSize(SIZE size) {
        if (peer_) peer_->SetContentSize(size);
    }

    // State.
    bool ShowWindow(int command);  // returns whether it was visible before
    bool IsWindowVisible() const;
    bool EnableWindow(bool on = true);  // returns whether it was disabled before
    bool IsWindowEnabled() const;
    void Invalidate(bool erase = true);
    void UpdateWindow();
    void SetFocus();
    // Right after `sibling` in the parent's Tab order (a window made after its dialog's
    // layout would otherwise come last).
    void MoveAfterInTabOrder(const CWnd& sibling) {
        if (peer_ && sibling.peer_ && sibling.peer_ != peer_) peer_->PlaceAfter(sibling.peer_);
    }

    // The window tree.
    CWnd* GetParent() const;
    CFrameWnd* GetParentFrame() const;
    std::vector<CWnd*> GetChildren() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // The object of the control hosted in this window (no reference added), or null.
    IUnknown* GetControlUnknown() const;

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queued on the user-interface loop; dropped when the window is gone by then.
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    bool KillTimer(UINT_PTR id);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Offered keyboard messages before they reach the focused window, from the focused
    // window up through its parents; true consumes the message.
    virtual bool PreTranslateMessage(MSG* msg);
    // WM_COMMAND: routes (LOWORD id, HIWORD code) through OnCmdMsg. A command from a
    // menu or a key (no control in lParam) runs only when its update handler, if it
    // has one, leaves it enabled.
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);

    // Destroys the window (and, with it, its children). Safe to call twice.
    virtual bool DestroyWindow();
    // The peer calls these when the real window goes away, however that came about:
    // first NotifyDestroying (OnDestroy, while the children still exist), then, after
    // the children are gone, NotifyDestroyed (timers and event connections end, the
    // peer is detached, PostNcDestroy).
    void NotifyDestroying();
    void NotifyDestroyed();

    // A plain child window (a view's or pane's part), kept by the caller.
    bool Create(const std::string& windowName, DWORD style, const RECT& rect, CWnd* parent, int id);

    // Standard controls: check boxes and radio buttons, combo and list boxes, progress
    // bars and sliders. They do nothing on other windows.
    void CheckDlgButton(int id, int check);
    int IsDlgButtonChecked(int id) const;
    int GetCheck() const { return peer_ ? peer_->GetCheck() : BST_UNCHECKED; }
    void SetCheck(int check) {
        if (peer_) peer_->SetCheck(check);
    }
    int AddString(const std::string& text) { return peer_ ? peer_->AddItem(text) : CB_ERR; }
    void ResetContent() {
        if (peer_) peer_->ResetItems();
    }
    int GetCount() const { return peer_ ? peer_->ItemCount() : 0; }
    std::string GetLBText(int index) const { return peer_ ? peer_->ItemText(index) : std::string(); }
    int GetCurSel() const { return peer_ ? peer_->GetSelection() : CB_ERR; }
    int SetCurSel(int index) { return peer_ && peer_->SetSelection(index) ? index : CB_ERR; }
    void SetRange(int low, int high) {
        if (peer_) peer_->SetRange(low, high);
    }
    void SetPos(int pos) {
        if (peer_) peer_->SetPos(pos);
    }
    int GetPos() const { return peer_ ? peer_->GetPos() : 0; }
    // A font described by the program (CBaseDialog::GetHeadingFont); the windowing layer makes it.
    void SetFont(const CFont* font) {
        if (peer_) peer_->SetFont(font);
    }
    // The background and text colour the window is painted with (what a dialog's
    // WM_CTLCOLOR answer sets on Windows).
    void SetColors(COLORREF back, COLORREF text) {
        if (peer_) peer_->SetColors(back, text);
    }
    // Mouse capture: the window gets the mouse messages while a button is held.
    void SetCapture() {
        if (peer_) peer_->Capture(true);
    }
    void ReleaseCapture() {
        if (peer_) peer_->Capture(false);
    }

    // Files dropped on the window (paths in drop order) go to OnDropFiles.
    void DragAcceptFiles(bool accept = true) {
        if (peer_) peer_->AcceptFiles(accept);
    }
    virtual void OnDropFiles(const std::vector<std::string>& paths, POINT point) {}

    // Handlers of registered and user messages: ON_MESSAGE(WM_USER + 100, OnCheck).
    void AddMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);

    // Hosting a control: makes this object the window of a new control of class
    // `clsid` inside `parent`, with child id `id`. The control's events go to the
    // parent's event sink map. `persisted` (from a dialog layout) is applied first.
    // False when the class cannot be created or gives no window interface.
    bool CreateControl(REFCLSID clsid, const std::string& windowName, DWORD style, const RECT& rect, CWnd* parent,
                       int id, const std::vector<std::pair<std::string, std::string>>* persisted = nullptr);
    // Event sink map of a host window: ON_EVENT(childId, dispid, handler).
    void AddEventSink(int childId, DISPID dispid, std::function<void(const ControlEvent&)> handler);
    // Looks the event up in the sink map; true when a handler ran.
    virtual bool OnControlEvent(const ControlEvent& event);

    // The windowing layer calls these as the real window lives.
    virtual int OnCreate();  // -1 fails the creation
    virtual void OnDestroy();
    virtual void PostNcDestroy();  // after destruction; self-deleting windows delete here
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnClose();
    virtual void OnPaint(CDC* dc);
    virtual bool OnEraseBkgnd(CDC* dc);  // true: the background is done
    virtual void OnShowWindow(bool show, UINT status);
    virtual void OnSetFocus(CWnd* old);
    virtual void OnKillFocus(CWnd* next);
    virtual void OnLButtonDown(UINT flags, POINT point);
    virtual void OnLButtonUp(UINT flags, POINT point);
    virtual void OnMouseMove(UINT flags, POINT point);
    virtual bool OnMouseWheel(UINT flags, short delta, POINT point);
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);

    // Expires when the object is deleted; posted work checks it before it runs.
    std::weak_ptr<int> AliveToken() const { return alive_; }

protected:
    // The default handling of the message being handled; the base On* handlers call it,
    // so a handler that calls its base lets the window (or hosted control) see the message.
    LRESULT Default();

private:
    IWindowPeer* peer_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool destroying_ = false;
    bool destroyNotified_ = false;
    struct Current {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
    };
    Current current_{};
    struct MessageEntry {
        std::type_index owner;
        UINT message;
        std::function<LRESULT(WPARAM, LPARAM)> handler;
    };
    std::vector<MessageEntry> messages_;
    struct SinkEntry {
        int childId;
        DISPID dispid;
        std::function<void(const ControlEvent&)> handler;
    };
    std::vector<SinkEntry> sinks_;
    // As a hosted control's window: the connection of its events to the parent.
    CComPtr<IUnknown> eventSource_;
    IID eventIid_{};
    DWORD eventCookie_ = 0;
};

#define ON_MESSAGE(msg, fn) this->AddMessage((msg), [this](WPARAM w_, LPARAM l_) { return this->fn(w_, l_); })
#define ON_EVENT(childId, dispid, fn) \
    this->AddEventSink((childId), (dispid), [this](const ControlEvent& e_) { this->fn(e_); })
