/*
 * Records each anchored control's edges relative to the client area when it is added, then places
 * the controls again on each resize. MakeAnchor and AnchorTarget are inverses: a near-side edge
 * keeps its coordinate, and a far-side edge keeps its distance to that side. Relayout works
 * against a rectangle no smaller than the minimum size and hides controls that would reach past it
 * or shrink to nothing.
 */
#include "platform/ui/AnchorLogic.h"

#include "platform/ui/Wnd.h"

CAnchorInfo MakeAnchor(int controlId, int flags, const RECT& control, int width, int height) {
    CAnchorInfo a;
    a.controlId = controlId;
    a.flags = flags;
    // Example: in a client area 400 wide, a right edge at 380 with ANCHOR_RIGHT is stored as −20,
    // and at width 500 AnchorTarget puts it at 480.
    a.left = (flags & ANCHOR_LEFT) ? control.left : control.left - width;
    a.top = (flags & ANCHOR_TOP) ? control.top : control.top - height;
    a.right = (flags & ANCHOR_RIGHT) ? control.right - width : control.right;
    a.bottom = (flags & ANCHOR_BOTTOM) ? control.bottom - height : control.bottom;
    return a;
}

RECT AnchorTarget(const CAnchorInfo& a, int width, int height) {
    RECT r;
    r.left = (a.flags & ANCHOR_LEFT) ? a.left : a.left + width;
    r.top = (a.flags & ANCHOR_TOP) ? a.top : a.top + height;
    r.right = (a.flags & ANCHOR_RIGHT) ? a.right + width : a.right;
    r.bottom = (a.flags & ANCHOR_BOTTOM) ? a.bottom + height : a.bottom;
    return r;
}

bool AnchorShows(const RECT& target, const RECT& layout) {
    return target.Width() > 0 && target.Height() > 0 && target.right <= layout.right && target.bottom <= layout.bottom;
}

RECT AnchorLayoutRect(const RECT& client, SIZE minimum) {
    RECT r = client;
    // The rectangle only grows here; below the minimum size, controls are laid out past the
    // visible area rather than squeezed.
    if (r.Width() < minimum.cx) r.right = r.left + minimum.cx;
    if (r.Height() < minimum.cy) r.bottom = r.top + minimum.cy;
    return r;
}

void CAnchorLogic::AddAnchor(int id, int flags) {
    if (!window_) return;
    CWnd* child = window_->GetDlgItem(id);
    if (!child || !child->GetSafeHwnd()) return;
    RECT rect = child->GetWindowRect();
    window_->ScreenToClient(rect);
    RECT client = window_->GetClientRect();
    anchors_.push_back(MakeAnchor(id, flags, rect, client.Width(), client.Height()));
}

void CAnchorLogic::Relayout() {
    if (!window_) return;
    RECT client = window_->GetClientRect();
    // The comparison is with the last layout size, not the client size, so while the client is
    // under the minimum the layout runs again on every call.
    if (client.Width() == lastWidth_ && client.Height() == lastHeight_) return;
    RECT layout = AnchorLayoutRect(client, minimum_);
    const int width = layout.Width(), height = layout.Height();
    for (const CAnchorInfo& a : anchors_) {
        CWnd* child = window_->GetDlgItem(a.controlId);
        if (!child) continue;
        RECT target = AnchorTarget(a, width, height);
        child->ShowWindow(AnchorShows(target, layout) ? SW_SHOW : SW_HIDE);
        RECT current = child->GetWindowRect();
        window_->ScreenToClient(current);
        // A control is moved only when its place differs, so an unchanged control is not
        // repainted.
        if (current != target) child->MoveWindow(target, true);
    }
    lastWidth_ = width;
    lastHeight_ = height;
}
