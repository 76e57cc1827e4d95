/*
 * CWnd forwards each window operation to its peer, the real window the UI host made in Create, and
 * answers with an empty or false value while it has none. Messages go through WindowProc:
 * registered handlers first, newest first, then the virtual On handlers, then the peer's default
 * processing. current_ holds the message in progress, so Default() can run that processing from
 * inside a handler. A weak pointer to alive_ lets dispatch and posted work notice that a handler
 * deleted the object. Destruction reaches the object as NotifyDestroying, then NotifyDestroyed,
 * which drops the peer and ends in PostNcDestroy.
 */
#include "platform/ui/Wnd.h"

#include <typeinfo>

#include "platform/ui/Frame.h"
#include "platform/ui/UiHost.h"

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // The host's timers hold this pointer, so they go before the object does.
    GetUiHost().KillAllTimers(this);
    // A window object deleted while its window lives takes the window with it.
    if (peer_) peer_->Destroy();
}

HWND CWnd::GetSafeHwnd() const { return peer_ ? peer_->Handle() : nullptr; }

CWnd* CWnd::FromHandle(HWND hwnd) { return hwnd ? GetUiHost().FromHandle(hwnd) : nullptr; }

void CWnd::SetWindowText(const std::string& text) {
    if (peer_) peer_->SetText(text);
}

std::string CWnd::GetWindowText() const { return peer_ ? peer_->GetText() : std::string(); }

RECT CWnd::GetClientRect() const { return peer_ ? peer_->ClientRect() : RECT{}; }

RECT CWnd::GetWindowRect() const { return peer_ ? peer_->ScreenRect() : RECT{}; }

void CWnd::ScreenToClient(POINT& point) const {
    // Without a peer the origin is (0,0) and the point is unchanged; with the client origin at
    // screen (100,50), screen (130,70) becomes (30,20).
    POINT origin = peer_ ? peer_->ClientToScreen(POINT{0, 0}) : POINT{};
    point.x -= origin.x;
    point.y -= origin.y;
}

void CWnd::ScreenToClient(RECT& rect) const {
    POINT origin = peer_ ? peer_->ClientToScreen(POINT{0, 0}) : POINT{};
    rect.left -= origin.x;
    rect.right -= origin.x;
    rect.top -= origin.y;
    rect.bottom -= origin.y;
}

void CWnd::ClientToScreen(POINT& point) const {
    if (peer_) point = peer_->ClientToScreen(point);
}

void CWnd::ClientToScreen(RECT& rect) const {
    POINT origin = peer_ ? peer_->ClientToScreen(POINT{0, 0}) : POINT{};
    rect.left += origin.x;
    rect.right += origin.x;
    rect.top += origin.y;
    rect.bottom += origin.y;
}

void CWnd::MoveWindow(const RECT& rect, bool repaint) {
    if (peer_) peer_->Move(rect, repaint);
}

void CWnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
    MoveWindow(MakeRect(x, y, width, height), repaint);
}

bool CWnd::ShowWindow(int command) {
    if (!peer_) return false;
    // Returns the visibility before the command, not whether the command succeeded.
    bool was = peer_->IsVisible();
    peer_->Show(command);
    return was;
}

bool CWnd::IsWindowVisible() const { return peer_ && peer_->IsVisible(); }

bool CWnd::EnableWindow(bool on) {
    if (!peer_) return false;
    bool wasDisabled = !peer_->IsEnabled();
    peer_->Enable(on);
    // As the window system does, the window hears of the change (a hosted control too).
    if (wasDisabled == on) SendMessage(WM_ENABLE, on ? 1 : 0, 0);
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const { return peer_ && peer_->IsEnabled(); }

void CWnd::Invalidate(bool erase) {
    if (peer_) peer_->Invalidate(erase);
}

void CWnd::UpdateWindow() {
    if (peer_) peer_->Update();
}

void CWnd::SetFocus() {
    if (peer_) peer_->SetFocus();
}

CWnd* CWnd::GetParent() const { return peer_ ? peer_->Parent() : nullptr; }

CFrameWnd* CWnd::GetParentFrame() const {
    // The search starts at the parent, so a frame inside another frame finds the outer one, never
    // itself.
    for (CWnd* w = GetParent(); w; w = w->GetParent())
        if (auto* f = dynamic_cast<CFrameWnd*>(w)) return f;
    return nullptr;
}

std::vector<CWnd*> CWnd::GetChildren() const { return peer_ ? peer_->Children() : std::vector<CWnd*>{}; }

CWnd* CWnd::GetDlgItem(int id) const {
    // Only direct children are searched, and the first with the id wins.
    for (CWnd* child : GetChildren())
        if (child && child->GetDlgCtrlID() == id) return child;
    return nullptr;
}

int CWnd::GetDlgCtrlID() const { return peer_ ? peer_->ControlId() : 0; }

void CWnd::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

IUnknown* CWnd::GetControlUnknown() const { return peer_ ? peer_->ControlUnknown() : nullptr; }

// Synchronous: the message runs through this object's dispatch at once, with no queue.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

bool CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The posted work holds only a weak pointer, so a message posted to an object deleted before
    // the loop runs it is dropped; the call reports true either way.
    std::weak_ptr<int> alive = alive_;
    GetUiHost().Post([this, alive, message, wParam, lParam] {
        if (!alive.expired()) SendMessage(message, wParam, lParam);
    });
    return true;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
    GetUiHost().SetTimer(this, id, elapseMs);
    // Returns the id given; the host reports no failure.
    return id;
}

bool CWnd::KillTimer(UINT_PTR id) {
    GetUiHost().KillTimer(this, id);
    return true;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The outer message is saved and restored, so a SendMessage made from inside a handler does
    // not leave Default() and the void-handler result pointing at the inner message.
    Current saved = current_;
    current_ = Current{message, wParam, lParam, 0};
    std::weak_ptr<int> alive = alive_;
    LRESULT result = 0;
    bool handled = OnWndMsg(message, wParam, lParam, &result);
    // Once the object is gone, current_ is left as it is, since writing it would touch freed
    // memory.
    if (alive.expired()) return result;  // the handler deleted this window
    if (!handled) result = DefWindowProc(message, wParam, lParam);
    current_ = saved;
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return peer_ ? peer_->DefaultProc(message, wParam, lParam) : 0;
}

LRESULT CWnd::Default() {
    // The result is kept in current_ so that a void handler which called Default hands it back
    // through OnWndMsg.
    current_.result = DefWindowProc(current_.message, current_.wParam, current_.lParam);
    return current_.result;
}

bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    // Registered handlers: the most derived class's first.
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if (it->message != message) continue;
        // The handler is copied before it runs, so it stays alive if the call registers more
        // handlers (reallocating messages_) or deletes this object.
        auto handler = it->handler;
        *result = handler(wParam, lParam);
        return true;
    }
    std::weak_ptr<int> alive = alive_;
    // Mouse coordinates are read as signed words, so points left of or above the client area stay
    // negative.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_COMMAND:
        // An untaken command falls through to the peer's default processing.
        if (!OnCommand(wParam, lParam)) return false;
        *result = 1;
        return true;
    case WM_CREATE:
        *result = OnCreate();
        return true;
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_CLOSE:
        OnClose();
        break;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
               HIWORD(static_cast<std::uintptr_t>(lParam)));
        break;
    case WM_TIMER:
        OnTimer(wParam);
        break;
    case WM_SHOWWINDOW:
        OnShowWindow(wParam != 0, static_cast<UINT>(lParam));
        break;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        break;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), pt);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), pt);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), pt);
        break;
    case WM_MOUSEWHEEL:
        *result = OnMouseWheel(LOWORD(wParam), static_cast<short>(GET_WHEEL_DELTA_WPARAM(wParam)), pt) ? 1 : 0;
        return true;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                  HIWORD(static_cast<std::uintptr_t>(lParam)));
        break;
    default:
        // Unlisted messages go on to DefWindowProc when they came through WindowProc.
        return false;
    }
    // Void handlers answer what their default handling answered.
    if (!alive.expired()) *result = current_.result;
    return true;
}

bool CWnd::PreTranslateMessage(MSG*) { return false; }

bool CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    int code = HIWORD(wParam);
    // A command with a nonzero lParam, or with any other code, skips the enabled check.
    if (code == CN_COMMAND && lParam == 0) {
        // From a menu or a key: the item may have been disabled since it was last
        // drawn, and a key never looks at it. A disabled command is taken, not run.
        CCmdUI state(id);
        OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
        if (!state.m_enabled) return true;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

void CWnd::AddMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
    // The entry records the object's dynamic type at the call; called from a constructor, that is
    // the class being constructed.
    messages_.push_back(MessageEntry{std::type_index(typeid(*this)), message, std::move(handler)});
}

void CWnd::AddEventSink(int childId, DISPID dispid, std::function<void(const ControlEvent&)> handler) {
    sinks_.push_back(SinkEntry{childId, dispid, std::move(handler)});
}

bool CWnd::OnControlEvent(const ControlEvent& event) {
    // The newest sink is tried first, matched on both child id and dispatch id; only the first
    // match runs, and it runs as a copy, as in OnWndMsg.
    for (auto it = sinks_.rbegin(); it != sinks_.rend(); ++it) {
        if (it->childId != event.childId || it->dispid != event.dispid) continue;
        auto handler = it->handler;
        handler(event);
        return true;
    }
    return false;
}

bool CWnd::DestroyWindow() {
    if (!peer_) return false;
    peer_->Destroy();  // notifies this window before it returns
    return true;
}

void CWnd::NotifyDestroying() {
    // destroyNotified_ makes OnDestroy run once even when the peer reports destruction twice;
    // without a peer nothing is sent.
    if (!peer_ || destroyNotified_) return;
    destroyNotified_ = true;
    destroying_ = true;
    OnDestroy();
}

void CWnd::NotifyDestroyed() {
    if (!peer_) return;
    GetUiHost().KillAllTimers(this);
    if (eventSource_) {
        // An event connection set up for a hosted control is ended and its cookie cleared, so a
        // later Create starts without one.
        ConnectionUnadvise(eventSource_, eventIid_, eventCookie_);
        eventSource_.Release();
        eventCookie_ = 0;
    }
    // The flags are reset so that Create can give the same object a new window.
    peer_ = nullptr;
    destroyNotified_ = false;
    destroying_ = false;
    // PostNcDestroy runs last, after every member write, so nothing here touches the object once
    // it returns.
    PostNcDestroy();
}

bool CWnd::Create(const std::string& windowName, DWORD style, const RECT& rect, CWnd* parent, int id) {
    WindowCreate params;
    params.kind = WindowKind::Child;
    params.parent = parent;
    params.text = windowName;
    params.rect = rect;
    params.id = id;
    params.style = style;
    return GetUiHost().CreateWindowPeer(*this, params);
}

void CWnd::CheckDlgButton(int id, int check) {
    // The message goes through SendMessage, so handlers the child registered for BM_SETCHECK see
    // it before the peer does; a missing id does nothing.
    if (CWnd* item = GetDlgItem(id)) item->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

int CWnd::IsDlgButtonChecked(int id) const {
    CWnd* item = GetDlgItem(id);
    // A missing id reads as unchecked.
    return item ? static_cast<int>(item->SendMessage(BM_GETCHECK)) : BST_UNCHECKED;
}

LRESULT StandardControlMessage(IWindowPeer& peer, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    switch (message) {
    case BM_GETCHECK: return peer.GetCheck();
    case BM_SETCHECK: peer.SetCheck(static_cast<int>(wParam)); return 0;
    case CB_ADDSTRING:
    // A null string adds nothing and answers CB_ERR; list and combo messages share one path.
    case LB_ADDSTRING: return lParam ? peer.AddItem(reinterpret_cast<const char*>(lParam)) : CB_ERR;
    case CB_RESETCONTENT:
    case LB_RESETCONTENT: peer.ResetItems(); return 0;
    case CB_GETCOUNT:
    case LB_GETCOUNT: return peer.ItemCount();
    case CB_GETCURSEL:
    case LB_GETCURSEL: return peer.GetSelection();
    case CB_SETCURSEL:
    case LB_SETCURSEL: {
        // Going through intptr_t keeps a WPARAM of -1 as the int -1.
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        // Success answers the index set, failure CB_ERR.
        return peer.SetSelection(index) ? index : CB_ERR;
    }
    // The progress range is read as unsigned words and the trackbar range below as signed: a low
    // word of 0xFFF6 is 65526 here and -10 there.
    case PBM_SETRANGE: peer.SetRange(LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam))); return 0;
    case TBM_SETRANGE: peer.SetRange(static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam))), static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)))); return 0;
    // PBM_SETPOS answers the previous position; TBM_SETPOS takes its position from lParam and
    // answers 0.
    case PBM_SETPOS: {
        int old = peer.GetPos();
        peer.SetPos(static_cast<int>(wParam));
        return old;
    }
    case TBM_SETPOS: peer.SetPos(static_cast<int>(lParam)); return 0;
    case PBM_GETPOS:
    case TBM_GETPOS: return peer.GetPos();
    default: *handled = false; return 0;
    }
}

int CWnd::OnCreate() { return 0; }
void CWnd::OnDestroy() {}
void CWnd::PostNcDestroy() {}
// The void defaults call Default, so the peer's processing runs and its answer becomes the message
// result.
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
// Closing destroys the window unless a derived class overrides OnClose.
void CWnd::OnClose() { DestroyWindow(); }
void CWnd::OnPaint(CDC*) {}
bool CWnd::OnEraseBkgnd(CDC*) { return false; }
void CWnd::OnShowWindow(bool, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnLButtonDown(UINT, POINT) { Default(); }
void CWnd::OnLButtonUp(UINT, POINT) { Default(); }
void CWnd::OnMouseMove(UINT, POINT) { Default(); }
bool CWnd::OnMouseWheel(UINT, short, POINT) { return Default() != 0; }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
