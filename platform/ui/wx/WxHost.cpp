// The wx host: the peers of the framework's windows (each kind in its own file), the
// user-interface loop's posted work and timers, popup menus, and the key entry points.
#include "platform/ui/wx/WxHost.h"

#include <memory>

#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "platform/ui/ControlHost.h"
#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxFramePeer.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {
WxHost* gWxHost = nullptr;
}  // namespace

WxHost::WxHost() = default;

WxHost::~WxHost() {
    for (auto& [key, t] : timers_) t->Stop();
}

void WxHost::BeginWaitCursor() { wxBeginBusyCursor(); }

void WxHost::EndWaitCursor() {
    if (wxIsBusy()) wxEndBusyCursor();
}

void WxHost::Post(std::function<void()> work) {
    if (wxTheApp) wxTheApp->CallAfter(std::move(work));
}

void WxHost::Retire(std::unique_ptr<Timer> timer) {
    // A timer may be killed from its own tick: it is deleted later, not under its feet.
    timer->Stop();
    retired_.push_back(std::move(timer));
    if (retired_.size() == 1 && wxTheApp)
        wxTheApp->CallAfter([this] { retired_.clear(); });
}

void WxHost::SetTimer(CWnd* wnd, UINT_PTR id, UINT ms) {
    auto key = std::make_pair(wnd, id);
    auto it = timers_.find(key);
    if (it != timers_.end()) {
        Retire(std::move(it->second));
        timers_.erase(it);
    }
    auto t = std::make_unique<Timer>(wnd, id);
    t->Start(static_cast<int>(ms ? ms : 1));
    timers_[key] = std::move(t);
}

void WxHost::KillTimer(CWnd* wnd, UINT_PTR id) {
    auto it = timers_.find(std::make_pair(wnd, id));
    if (it == timers_.end()) return;
    Retire(std::move(it->second));
    timers_.erase(it);
}

void WxHost::KillAllTimers(CWnd* wnd) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == wnd) {
            Retire(std::move(it->second));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

WxPeer* WxHost::Wrap(wxWindow* w) {
    auto wrapper = std::make_unique<CWnd>();
    auto* peer = new WxPeer(*this, w, wrapper.get(), WindowKind::Child);
    wrapper->AttachPeer(peer);
    peer->OwnWnd(std::move(wrapper));
    // A layout's controls keep their events with wx, but a dialog may act on one taking
    // the focus (the headless host tells every window).
    w->Bind(wxEVT_SET_FOCUS, [peer](wxFocusEvent& e) {
        e.Skip();
        if (CWnd* wnd = peer->Wnd()) wnd->SendMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(ToHandle(e.GetWindow())), 0);
    });
    return peer;
}

CWnd* WxHost::FromHandle(HWND hwnd) {
    wxWindow* w = ToWx(hwnd);
    if (!w) return nullptr;
    if (WxPeer* p = PeerOf(w)) return p->Wnd();
    if (w->IsBeingDeleted()) return nullptr;
    return Wrap(w)->Wnd();
}

void WxHost::Quit(int code) {
    exitCode = code;
    if (wxTheApp) wxTheApp->ExitMainLoop();
}

UINT WxHost::TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner) {
    wxWindow* w = owner ? ToWx(owner->GetSafeHwnd()) : nullptr;
    if (!w) w = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!w) return 0;
    std::unique_ptr<wxMenu> menu(BuildPopupMenu(popup));
    int chosen = w->GetPopupMenuSelectionFromUser(*menu, w->ScreenToClient(wxPoint(screen.x, screen.y)));
    if (chosen == wxID_NONE) return 0;
    UINT command = FromWxCommandId(chosen);
    if (owner) owner->SendMessage(WM_COMMAND, command, 0);
    return command;
}

int WxHost::LogicalDpi() {
    wxScreenDC dc;
    return dc.GetPPI().x > 0 ? dc.GetPPI().x : 96;
}

int WxHost::ScrollBarWidth() { return std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X)); }

bool WxHost::CreateWindowPeer(CWnd& wnd, const WindowCreate& p) {
    if (wnd.GetPeer()) return false;
    wxWindow* parent = p.parent ? ToWx(p.parent->GetSafeHwnd()) : nullptr;
    WxPeer* parentPeer = parent ? PeerOf(parent) : nullptr;
    auto* parentFrame = dynamic_cast<WxFramePeer*>(parentPeer);
    WxPeer* peer = nullptr;
    bool sendCreate = true;
    wxRect rect = ToWxRect(p.rect);
    switch (p.kind) {
    case WindowKind::Frame:
    case WindowKind::MdiFrame:
        peer = CreateFramePeer(*this, wnd, p, parent);
        break;
    case WindowKind::MdiChild:
        peer = CreateMdiChildPeer(*this, wnd, p, parentFrame);
        break;
    case WindowKind::Child: {
        if (!parent) return false;
        long style = wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | ((p.style & WS_BORDER) ? wxBORDER_SIMPLE : wxBORDER_NONE);
        auto* w = new wxWindow(parent, ToWxId(p.id), rect.GetPosition(), rect.GetSize(), style);
        peer = new WxPeer(*this, w, &wnd, WindowKind::Child);
        peer->BindMessages(true);
        if (!(p.style & WS_VISIBLE)) w->Hide();
        if (p.style & WS_DISABLED) w->Disable();
        wnd.AttachPeer(peer);
        // The view of an SDI frame fills its middle.
        if (parentFrame && !parentFrame->Client() && p.id == static_cast<int>(AFX_IDW_PANE_FIRST)) parentFrame->SetCenter(w);
        if (parentPeer) parentPeer->ChildAdded();
        break;
    }
    case WindowKind::Dialog:
        peer = CreateDialogPeer(*this, wnd, p, parent);
        break;
    case WindowKind::DialogChild:
        if (!parent || !p.layout) return false;
        peer = CreateDialogChildPeer(*this, wnd, p, parent);
        if (parentPeer) parentPeer->ChildAdded();
        // Tab reaches the dialog's controls only when the plain window around it does not
        // take the focus itself: GTK gives such a window the focus in their place.
        if (parentPeer && parentPeer->Kind() == WindowKind::Child) parent->SetCanFocus(false);
        break;
    case WindowKind::Control: {
        CComQIPtr<IControlWindow> control(p.control);
        if (!control || !parent) return false;
        HWND made = nullptr;
        if (control->CreateControlWindow(ToHandle(parent), p.rect, p.id, p.style, &made) != S_OK || !made) return false;
        wxWindow* w = ToWx(made);
        if (!(p.style & WS_VISIBLE)) w->Hide();
        if (p.style & WS_DISABLED) w->Disable();
        peer = new WxPeer(*this, w, &wnd, WindowKind::Control);
        peer->SetControl(p.control);
        wnd.AttachPeer(peer);
        sendCreate = false;  // a control's window is its own; the host window only wraps it
        break;
    }
    case WindowKind::ToolBar:
        if (parentFrame) {
            peer = CreateToolBarPeer(*this, wnd, p, *parentFrame);
        } else {
            if (!parent) return false;
            peer = CreateChildToolBarPeer(*this, wnd, p, parent);
            if (peer && parentPeer) parentPeer->ChildAdded();
        }
        break;
    case WindowKind::DockPane:
        if (!parentFrame) return false;
        peer = CreateDockPanePeer(*this, wnd, p, *parentFrame);
        break;
    case WindowKind::StatusBar:
        if (!parent) return false;
        peer = CreateStatusBarPeer(*this, wnd, p, parent);
        if (parentPeer) parentPeer->ChildAdded();
        break;
    case WindowKind::ListView:
        peer = CreateListPeer(*this, wnd, p, parent);
        if (peer && parentPeer) parentPeer->ChildAdded();
        break;
    case WindowKind::ComboBoxEx:
        peer = CreateComboExPeer(*this, wnd, p, parent);
        if (peer && parentPeer) parentPeer->ChildAdded();
        break;
    case WindowKind::TreeView:
        peer = CreateTreePeer(*this, wnd, p, parent);
        if (peer && parentPeer) parentPeer->ChildAdded();
        break;
    }
    if (!peer) return false;
    if (!wnd.GetPeer()) wnd.AttachPeer(peer);
    if (sendCreate) {
        std::weak_ptr<int> alive = wnd.AliveToken();
        if (wnd.SendMessage(WM_CREATE) == -1) {
            if (!alive.expired() && wnd.GetPeer()) wnd.DestroyWindow();
            return false;
        }
        if (alive.expired() || !wnd.GetPeer()) return false;
    }
    if (auto* fp = dynamic_cast<WxFramePeer*>(peer)) {
        fp->Aui().Update();
        // The main frame comes back with the layout the user left.
        CWinApp* app = AfxGetApp();
        if (app && !app->m_strRegistryBase.empty() && p.kind != WindowKind::MdiChild)
            if (auto* frame = dynamic_cast<CFrameWnd*>(&wnd)) frame->LoadBarState(app->m_strRegistryBase);
    }
    return true;
}

}  // namespace wxui

using namespace wxui;

// ---------------------------------------------------------------------------
// Entry points (see WxPrompt.cpp and WxApp.cpp for the rest)

// The key as the accelerator table of the frame it is typed in binds it.
bool TranslateFrameAccelerator(wxWindow* focus, const wxKeyEvent& key) {
    if (!gWxHost || !focus) return false;
    // A floating pane is a window of its own whose keys are still the frame's; a
    // dialog's are not.
    for (wxWindow* top = wxGetTopLevelParent(focus); top && !dynamic_cast<wxDialog*>(top);
         top = top->GetParent() ? wxGetTopLevelParent(top->GetParent()) : nullptr)
        if (auto* frame = dynamic_cast<WxFramePeer*>(gWxHost->PeerOf(top))) return frame->TranslateAccelerator(focus, key);
    return false;
}

// Offers a key press to PreTranslateMessage of the framework windows from the focused
// window up to its top-level window; true when one of them took it.
bool PreTranslateKeyDown(wxWindow* focus, int keyCode, const wxPoint& screen) {
    if (!gWxHost) return false;
    UINT vk = VirtualKey(keyCode);
    if (!vk) return false;
    MSG msg;
    msg.hwnd = ToHandle(focus);
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    msg.pt = POINT{screen.x, screen.y};
    CWnd* offered = nullptr;
    for (wxWindow* w = focus; w; w = w->IsTopLevel() ? nullptr : w->GetParent()) {
        WxPeer* peer = gWxHost->PeerOf(w);
        CWnd* wnd = peer ? peer->Wnd() : nullptr;
        // A scrolling dialog is two wx windows; it hears the key once.
        if (!wnd || wnd == offered) continue;
        offered = wnd;
        if (wnd->PreTranslateMessage(&msg)) return true;
    }
    return false;
}

IUiHost* MakeWxHost() {
    gWxHost = new WxHost;
    return gWxHost;
}
int WxHostExitCode(IUiHost* host) { return static_cast<WxHost*>(host)->exitCode; }
