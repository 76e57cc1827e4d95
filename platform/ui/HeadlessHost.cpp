/*
 * Runs windows without a screen: each CWnd gets a HeadlessWindowPeer that keeps its rectangle,
 * visibility, focus and parent in memory, and the host keeps every live peer in one ordered list
 * that Children, PlaceAfter, FromHandle and Destroy all search. Posted work runs only when
 * RunPending is called, and timers fire only as AdvanceTime moves a simulated clock, so the caller
 * decides when either happens. Dialog layouts become child peers sized from dialog units, and
 * popup menus return a preset choice instead of waiting for input.
 */
#include "platform/ui/HeadlessHost.h"

#include <algorithm>

#include "platform/ui/ControlHost.h"
#include "platform/ui/Resources.h"

namespace {
// Dialog units in a headless run: the classic 8-point dialog font's base units.
constexpr SIZE kHeadlessBaseUnits{6, 13};

// Integer division truncates: a 100 by 50 DLU layout becomes 100*6/4 = 150 by 50*13/8 = 81 pixels.
RECT DluToPixels(const RECT& r) {
    auto mx = [](LONG v) { return (v * kHeadlessBaseUnits.cx) / 4; };
    auto my = [](LONG v) { return (v * kHeadlessBaseUnits.cy) / 8; };
    return RECT{mx(r.left), my(r.top), mx(r.right), my(r.bottom)};
}
}  // namespace

HeadlessWindowPeer::HeadlessWindowPeer(HeadlessUiHost& host, CWnd* wnd, CWnd* parent, const WindowCreate& params)
    : host_(host), wnd_(wnd), parent_(parent), kind_(params.kind), text_(params.text), rect_(params.rect),
      scrolls_(params.scrolls), id_(params.id) {
    // Dialogs, frames and MDI frames start hidden whatever their style until Show is called; MDI
    // children start shown even without WS_VISIBLE; other kinds follow WS_VISIBLE.
    shown_ = params.kind == WindowKind::Dialog || params.kind == WindowKind::Frame ||
                     params.kind == WindowKind::MdiFrame
                 ? false
                 : (params.style & WS_VISIBLE) != 0 || params.kind == WindowKind::MdiChild;
    enabled_ = (params.style & WS_DISABLED) == 0;
    control_ = params.control;
    // The peer holds one reference on the control for its lifetime, released in the destructor.
    if (control_) control_->AddRef();
}

HeadlessWindowPeer::~HeadlessWindowPeer() {
    if (control_) control_->Release();
}

RECT HeadlessWindowPeer::ScreenRect() {
    // rect_ is relative to the parent's client area, so the parent's screen origin is added,
    // recursing up the chain: a parent client at (10, 20) and rect_.left 5 give screen left 15.
    POINT o = parent_ && parent_->GetPeer() ? parent_->GetPeer()->ClientToScreen(POINT{0, 0}) : POINT{0, 0};
    return RECT{rect_.left + o.x, rect_.top + o.y, rect_.right + o.x, rect_.bottom + o.y};
}

POINT HeadlessWindowPeer::ClientToScreen(POINT p) {
    RECT r = ScreenRect();
    return POINT{p.x + r.left, p.y + r.top};
}

// A window made to scroll lays its content out in the larger of its size and its content
// size (there are no scroll bars to take room from it here).
RECT HeadlessWindowPeer::ClientRect() {
    if (!scrolls_) return RECT{0, 0, rect_.Width(), rect_.Height()};
    return RECT{0, 0, std::max<LONG>(rect_.Width(), content_.cx), std::max<LONG>(rect_.Height(), content_.cy)};
}

// The second argument is ignored; moves_ counts every call, even one that changes nothing.
void HeadlessWindowPeer::Move(const RECT& inParentClient, bool) {
    const RECT before = ClientRect();
    rect_ = inParentClient;
    ++moves_;
    ClientChangedFrom(before);
}

void HeadlessWindowPeer::SetContentSize(SIZE size) {
    // Only scrolling windows track a content size; for others the call does nothing.
    if (!scrolls_) return;
    const RECT before = ClientRect();
    content_ = size;
    ClientChangedFrom(before);
}

// WM_SIZE goes out only when the client size changes, so a move alone sends none, nor does a
// scrolling window resized within its larger content size.
void HeadlessWindowPeer::ClientChangedFrom(const RECT& before) {
    const RECT after = ClientRect();
    if ((after.Width() != before.Width() || after.Height() != before.Height()) && wnd_)
        wnd_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.Width(), after.Height()));
}

void HeadlessWindowPeer::Show(int command) {
    // Any command but SW_HIDE counts as shown; the last command is kept as given.
    shown_ = command != SW_HIDE;
    lastShow_ = command;
}

bool HeadlessWindowPeer::IsVisible() {
    if (!shown_) return false;
    // Visible only when every parent is.
    CWnd* p = parent_;
    // A parent without a peer counts as visible.
    return !p || !p->GetPeer() || p->GetPeer()->IsVisible();
}

void HeadlessWindowPeer::SetFocus() {
    // The host tracks a single focused peer: the old one hears WM_KILLFOCUS with the new handle,
    // then the new one WM_SETFOCUS with the old handle (0 when none); refocusing the same peer
    // sends nothing.
    HeadlessWindowPeer* old = host_.focus_;
    if (old == this) return;
    host_.focus_ = this;
    if (old && old->wnd_) old->wnd_->SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(Handle()), 0);
    if (wnd_) wnd_->SendMessage(WM_SETFOCUS, old ? reinterpret_cast<WPARAM>(old->Handle()) : 0, 0);
}

bool HeadlessWindowPeer::HasFocus() { return host_.focus_ == this; }

void HeadlessWindowPeer::PlaceAfter(IWindowPeer* sibling) {
    // Children lists the host's peers in their order.
    auto& all = host_.peers_;
    const auto after = std::find(all.begin(), all.end(), sibling);
    const auto self = std::find(all.begin(), all.end(), this);
    // Only siblings both still listed are reordered. With [A, S, B, C], placing S after C rotates
    // to [A, B, C, S]; with [A, C, S], placing S after A gives [A, S, C].
    if (after == all.end() || self == all.end() || static_cast<HeadlessWindowPeer*>(sibling)->parent_ != parent_) return;
    if (self < after)
        std::rotate(self, self + 1, after + 1);
    else
        std::rotate(after + 1, self, self + 1);
}

// The order is the host list's, which PlaceAfter changes; peers no longer tied to a CWnd are
// skipped.
std::vector<CWnd*> HeadlessWindowPeer::Children() {
    std::vector<CWnd*> out;
    for (HeadlessWindowPeer* p : host_.peers_)
        if (p->parent_ == wnd_ && p->wnd_) out.push_back(p->wnd_);
    return out;
}

LRESULT HeadlessWindowPeer::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a control, standard control messages are answered here and all others return 0; with
    // a control, every message goes to its IControlWindow and the standard answer is discarded.
    bool handled = false;
    LRESULT standard = StandardControlMessage(*this, message, wParam, lParam, &handled);
    if (handled && !control_) return standard;
    if (!control_) return 0;
    CComQIPtr<IControlWindow> window(control_);
    LRESULT result = 0;
    if (window) window->WindowMessage(message, wParam, lParam, &result);
    return result;
}

void HeadlessWindowPeer::Destroy() {
    // dying_ stops a second Destroy started from the destroying handlers from running the teardown
    // twice.
    if (dying_) return;
    dying_ = true;
    // The parent hears of it first, then the children go, as window destruction runs.
    std::vector<HeadlessWindowPeer*> children;
    for (HeadlessWindowPeer* p : host_.peers_)
        if (p->parent_ == wnd_ && p != this) children.push_back(p);
    if (wnd_) wnd_->NotifyDestroying();
    for (HeadlessWindowPeer* child : children) {
        auto& all = host_.peers_;
        // An earlier child's teardown may already have destroyed this one, so it is looked up
        // again before destroying it.
        if (std::find(all.begin(), all.end(), child) != all.end()) child->Destroy();
    }
    // Forgotten before NotifyDestroyed so FromHandle no longer finds it; after delete this the
    // peer must not be touched.
    host_.Forget(this);
    if (CWnd* wnd = wnd_) wnd->NotifyDestroyed();
    wnd_ = nullptr;
    delete this;
}

HeadlessUiHost::HeadlessUiHost() = default;

HeadlessUiHost::~HeadlessUiHost() {
    // Windows still open at the end are torn down without their objects' handlers.
    for (HeadlessWindowPeer* p : std::vector<HeadlessWindowPeer*>(peers_)) {
        if (p->wnd_) p->wnd_->DetachPeer();
    }
    for (HeadlessWindowPeer* p : std::vector<HeadlessWindowPeer*>(peers_)) delete p;
}

void HeadlessUiHost::Forget(HeadlessWindowPeer* peer) {
    peers_.erase(std::remove(peers_.begin(), peers_.end(), peer), peers_.end());
    // A forgotten peer never stays the focus.
    if (focus_ == peer) focus_ = nullptr;
}

void HeadlessUiHost::Post(std::function<void()> work) {
    // The mutex lets other threads post; the work itself runs on the thread calling RunPending.
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(work));
}

// The lock is released before each item runs, so work that posts more is run in this same call;
// the loop ends only on an empty queue, returning how many items ran.
int HeadlessUiHost::RunPending() {
    int ran = 0;
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard lock(postMutex_);
            if (posted_.empty()) break;
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
        ++ran;
    }
    return ran;
}

void HeadlessUiHost::SetTimer(CWnd* wnd, UINT_PTR id, UINT ms) {
    // Setting an existing wnd/id timer replaces it; a period of 0 becomes 1 so a timer cannot fire
    // endlessly at one instant; order breaks ties by setting order.
    KillTimer(wnd, id);
    timers_.push_back(Timer{wnd, wnd->AliveToken(), id, ms ? ms : 1, now_ + (ms ? ms : 1), timerOrder_++});
}

void HeadlessUiHost::KillTimer(CWnd* wnd, UINT_PTR id) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& t) { return t.wnd == wnd && t.id == id; }),
                  timers_.end());
}

void HeadlessUiHost::KillAllTimers(CWnd* wnd) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.wnd == wnd; }),
                  timers_.end());
}

bool HeadlessUiHost::IsTimerRunning(const CWnd* wnd, UINT_PTR id) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.wnd == wnd && t.id == id; });
}

// Timers fire in due order, ties by order; each firing is rescheduled and reordered so timers due
// together take turns. A 10 ms timer set at 0 fires at 10 and 20 for AdvanceTime(25), leaving now_
// at 25. Timers of destroyed windows are dropped unfired; the minimum is searched again each turn
// since handlers may add or kill timers.
void HeadlessUiHost::AdvanceTime(UINT ms) {
    const ULONGLONG target = now_ + ms;
    while (true) {
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == timers_.end() || next->due > target) break;
        now_ = next->due;
        next->due += next->period;
        next->order = timerOrder_++;
        CWnd* wnd = next->wnd;
        UINT_PTR id = next->id;
        if (next->alive.expired()) {
            timers_.erase(next);
            continue;
        }
        wnd->SendMessage(WM_TIMER, id, 0);
    }
    now_ = target;
}

CWnd* HeadlessUiHost::FromHandle(HWND hwnd) {
    // The handle is the peer's address; checking the list makes a stale handle give null.
    auto* peer = reinterpret_cast<HeadlessWindowPeer*>(hwnd);
    return std::find(peers_.begin(), peers_.end(), peer) != peers_.end() ? peer->wnd_ : nullptr;
}

bool HeadlessUiHost::CreateWindowPeer(CWnd& wnd, const WindowCreate& params) {
    // failNext_ fails exactly one creation; a CWnd that already has a peer never gets a second.
    if (failNext_) {
        failNext_ = false;
        return false;
    }
    if (wnd.GetPeer()) return false;
    WindowCreate p = params;
    // A dialog's size comes from its layout, in dialog units, replacing the given rect; the layout
    // caption is used only when no text was given.
    if (p.layout && (p.kind == WindowKind::Dialog || p.kind == WindowKind::DialogChild)) {
        p.rect = DluToPixels(RECT{0, 0, p.layout->size.cx, p.layout->size.cy});
        if (p.text.empty()) p.text = p.layout->caption;
    }
    if (p.kind == WindowKind::Control && p.control) {
        // Headless controls have no window of their own; they still learn their place.
        CComQIPtr<IControlWindow> window(p.control);
        HWND made = nullptr;
        if (window) window->CreateControlWindow(p.parent ? p.parent->GetSafeHwnd() : nullptr, p.rect, p.id, p.style,
                                                &made);
    }
    // The peer is attached and the layout children made before WM_CREATE, so the create handler
    // finds them; -1 from it destroys the peer and reports failure.
    auto* peer = new HeadlessWindowPeer(*this, &wnd, p.parent, p);
    peers_.push_back(peer);
    wnd.AttachPeer(peer);
    if (p.layout) CreateLayoutItems(wnd, p.layout->items);
    if (wnd.SendMessage(WM_CREATE) == -1) {
        peer->Destroy();
        return false;
    }
    return true;
}

void HeadlessUiHost::CreateLayoutItems(CWnd& parent, const std::vector<DialogItem>& items) {
    for (const DialogItem& item : items) {
        // Each item is a plain CWnd owned by its peer; a CONTROL item whose class cannot be
        // resolved or created falls back to a plain child window without text.
        auto child = std::make_unique<CWnd>();
        CWnd* raw = child.get();
        RECT rect = DluToPixels(item.rect);
        DWORD style = WS_CHILD | (item.HasStyle("HIDDEN") ? 0 : WS_VISIBLE) | (item.HasStyle("DISABLED") ? WS_DISABLED : 0);
        bool made = false;
        if (item.kind == "CONTROL") {
            CLSID clsid{};
            made = ResolveControlClass(item.text, &clsid) &&
                   raw->CreateControl(clsid, std::string(), style, rect, &parent, item.id, &item.properties);
        }
        if (!made) {
            WindowCreate p;
            p.kind = WindowKind::Child;
            p.parent = &parent;
            p.text = item.kind == "CONTROL" ? std::string() : item.text;
            p.rect = rect;
            p.id = item.id;
            p.style = style;
            auto* peer = new HeadlessWindowPeer(*this, raw, &parent, p);
            peers_.push_back(peer);
            raw->AttachPeer(peer);
        }
        // Kind and list entries are set whichever way the window was made; PANEL items recurse
        // into their nested items.
        auto* peer = static_cast<HeadlessWindowPeer*>(raw->GetPeer());
        peer->SetItemKind(item.kind);
        for (const std::string& entry : item.listItems) peer->AddItem(entry);
        peer->OwnWnd(std::move(child));
        if (item.kind == "PANEL") CreateLayoutItems(*raw, item.children);
    }
}

UINT HeadlessUiHost::TrackPopupMenu(const MenuItem& popup, POINT, CWnd* owner) {
    // The texts and popup are kept for inspection; popupChoice_ is used once and reset, so later
    // popups choose nothing unless it is set again.
    lastPopup_.clear();
    for (const MenuItem& item : popup.items) lastPopup_.push_back(item.text);
    lastPopupMenu_ = popup;
    UINT chosen = popupChoice_;
    popupChoice_ = 0;
    if (chosen && owner) owner->SendMessage(WM_COMMAND, chosen, 0);
    return chosen;
}
