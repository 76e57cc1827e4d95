/*
 * CListCtrl holds the list's columns, rows (texts, data, icon, selected flag) and the focus, mark
 * and editing row indexes itself, and repeats most changes to the list peer when a window exists.
 * Methods that add or remove rows change the vectors first, then move the focus, mark and editing
 * indexes so they still name the same rows, then tell the peer. Peer* methods turn what the user
 * did into notifications, first pulling in any selection shown on screen but not yet reported.
 * Notify sends each one to the reflection handler, then to the parent. User* methods drive the
 * same path without a display.
 */
#include "platform/ui/ListCtrl.h"

#include <algorithm>

#include "platform/ui/UiHost.h"

bool CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, int id) {
    style_ = style;
    WindowCreate params;
    params.kind = WindowKind::ListView;
    params.parent = parent;
    params.rect = rect;
    params.id = id;
    params.style = style;
    if (!GetUiHost().CreateWindowPeer(*this, params)) return false;
    // A peer that is not an IListCtrlPeer leaves listPeer_ null, and every call to the peer is
    // then skipped.
    listPeer_ = dynamic_cast<IListCtrlPeer*>(GetPeer());
    return true;
}

int CListCtrl::GetStringWidth(const std::string& text) const {
    IListCtrlPeer* peer = ListPeer();
    return peer ? peer->ListTextWidth(text) : 0;
}

int CListCtrl::InsertColumn(int index, const std::string& heading, int width, int format) {
    // Out-of-range positions are pulled in: with 2 columns, InsertColumn(5, …) lands at 2 and -3
    // lands at 0.
    index = std::clamp(index, 0, GetColumnCount());
    columns_.insert(columns_.begin() + index, {heading, width});
    formats_.insert(formats_.begin() + index, format);
    // Only rows that already reach the new column get an empty text. With a column inserted at 1,
    // {"a","b"} becomes {"a","","b"} and {"a"} stays as it is. GetItemText answers "" for the
    // missing texts.
    for (Item& item : items_)
        if (std::size_t(index) < item.texts.size()) item.texts.insert(item.texts.begin() + index, std::string());
    if (IListCtrlPeer* p = ListPeer()) p->ListSetColumns(columns_, formats_);
    return index;
}

void CListCtrl::SetExtendedStyle(DWORD exStyle) {
    exStyle_ = exStyle;
    if (IListCtrlPeer* p = ListPeer()) p->ListSetExtendedStyle(exStyle);
}

int CListCtrl::InsertItem(int index, const std::string& text, ListIcon icon) {
    return InsertRow(index, {text}, 0, icon);
}

int CListCtrl::InsertRow(int index, std::vector<std::string> texts, std::intptr_t data, ListIcon icon) {
    index = std::clamp(index, 0, GetItemCount());
    // Every row keeps at least a column 0 text.
    if (texts.empty()) texts.emplace_back();
    Item item;
    item.texts = std::move(texts);
    item.data = data;
    item.icon = icon;
    items_.insert(items_.begin() + index, std::move(item));
    // Indexes at or after the new row move down one: with focus 2, an insert at 2 makes focus 3,
    // the same row as before.
    auto shift = [index](int& i) {
        if (i >= index) ++i;
    };
    shift(focus_);
    shift(mark_);
    shift(editing_);
    if (IListCtrlPeer* p = ListPeer()) p->ListInsert(index, items_[std::size_t(index)].texts, icon);
    return index;
}

bool CListCtrl::SetItemText(int index, int column, const std::string& text) {
    // Column 0 is allowed with no columns at all (list mode). Any other column must exist.
    if (!Valid(index) || column < 0 || (column > 0 && column >= GetColumnCount())) return false;
    std::vector<std::string>& texts = items_[std::size_t(index)].texts;
    // Rows shorter than `column` are padded with empty texts.
    if (texts.size() <= std::size_t(column)) texts.resize(std::size_t(column) + 1);
    texts[std::size_t(column)] = text;
    if (IListCtrlPeer* p = ListPeer()) p->ListSetText(index, column, text);
    return true;
}

std::string CListCtrl::GetItemText(int index, int column) const {
    if (!Valid(index) || column < 0) return {};
    const std::vector<std::string>& texts = items_[std::size_t(index)].texts;
    return std::size_t(column) < texts.size() ? texts[std::size_t(column)] : std::string();
}

bool CListCtrl::SetItemData(int index, std::intptr_t data) {
    if (!Valid(index)) return false;
    items_[std::size_t(index)].data = data;
    return true;
}

std::intptr_t CListCtrl::GetItemData(int index) const { return Valid(index) ? items_[std::size_t(index)].data : 0; }

ListIcon CListCtrl::GetItemIcon(int index) const {
    return Valid(index) ? items_[std::size_t(index)].icon : ListIcon::None;
}

bool CListCtrl::DeleteItem(int index) {
    if (!Valid(index)) return false;
    // The notification comes before the erase, so the handler still sees the item and its data.
    if (notifyDeletions_) Notify(LVN_DELETEITEM, index, 0, std::nullopt, items_[std::size_t(index)].data);
    if (!Valid(index)) return false;  // the handler changed the list
    items_.erase(items_.begin() + index);
    // The deleted row's index becomes -1, and later ones move up: deleting 1 with focus 3 and mark
    // 1 gives focus 2 and mark -1.
    auto shift = [index](int& i) {
        if (i == index)
            i = -1;
        else if (i > index)
            --i;
    };
    shift(focus_);
    shift(mark_);
    shift(editing_);
    if (IListCtrlPeer* p = ListPeer()) p->ListDelete(index);
    return true;
}

void CListCtrl::DeleteAllItems() {
    if (notifyDeletions_)
        for (int i = 0; i < GetItemCount(); ++i) Notify(LVN_DELETEITEM, i, 0, std::nullopt, items_[std::size_t(i)].data);
    items_.clear();
    focus_ = mark_ = editing_ = -1;
    if (IListCtrlPeer* p = ListPeer()) p->ListDeleteAll();
}

bool CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    if (!Valid(index)) return false;
    Item& item = items_[std::size_t(index)];
    if (mask & LVNI_SELECTED) {
        const bool on = (state & LVNI_SELECTED) != 0;
        // A single-selection list clears every other row before selecting this one.
        if (on && (style_ & LVS_SINGLESEL))
            for (Item& other : items_) other.selected = false;
        item.selected = on;
    }
    if (mask & LVNI_FOCUSED) {
        if (state & LVNI_FOCUSED)
            focus_ = index;
        else if (focus_ == index)
            focus_ = -1;
    }
    // The peer is given the resulting state, not the requested bits.
    if (IListCtrlPeer* p = ListPeer()) p->ListSetState(index, item.selected, focus_ == index);
    return true;
}

UINT CListCtrl::GetItemState(int index, UINT mask) const {
    if (!Valid(index)) return 0;
    UINT state = (items_[std::size_t(index)].selected ? LVNI_SELECTED : 0) | (focus_ == index ? LVNI_FOCUSED : 0);
    return state & mask;
}

int CListCtrl::GetSelectedCount() const {
    return int(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
    // Start -1 scans from row 0. Flags 0 match the first row after `start`.
    for (int i = std::max(start + 1, 0); i < GetItemCount(); ++i)
        if ((GetItemState(i, flags) & flags) == flags) return i;
    return -1;
}

std::vector<int> CListCtrl::GetSelectedItems() const {
    std::vector<int> selected;
    for (int i = 0; i < GetItemCount(); ++i)
        if (items_[std::size_t(i)].selected) selected.push_back(i);
    return selected;
}

int CListCtrl::HitTest(POINT point) const {
    IListCtrlPeer* p = ListPeer();
    const int row = p ? p->ListHitTest(point) : -1;
    // A row from the peer beyond the current item count gives -1.
    return Valid(row) ? row : -1;
}

void CListCtrl::SetDropHighlight(int index, bool on) {
    if (IListCtrlPeer* p = ListPeer(); p && Valid(index)) p->ListSetDropHighlight(index, on);
}

bool CListCtrl::EditLabel(int index) {
    if (!Valid(index) || !(style_ & LVS_EDITLABELS)) return false;
    if (IListCtrlPeer* p = ListPeer()) {
        p->ListEditLabel(index);  // the peer reports the start through PeerBeginEdit
        // Success is read back from editing_, which only PeerBeginEdit sets. An edit the peer
        // begins later answers false here.
        return editing_ == index;
    }
    // Without a peer, the begin notification runs at once.
    return PeerBeginEdit(index);
}

bool CListCtrl::DragFiles(const std::vector<std::string>& paths) {
    // Recorded even when empty. Without a peer, a non-empty drag counts as started.
    lastDrag_ = paths;
    if (paths.empty()) return false;
    IListCtrlPeer* p = ListPeer();
    return !p || p->ListDragFiles(paths);
}

LRESULT CListCtrl::Notify(int code, int item, UINT key, std::optional<std::string> text, std::intptr_t data) {
    NMLISTVIEW nm;
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    nm.hdr.code = code;
    nm.iItem = item;
    nm.wVKey = key;
    nm.text = std::move(text);
    nm.lParam = data;
    LRESULT result = 0;
    // When the reflection handler takes the notification, the parent never sees it, and the
    // handler's `result` is returned.
    if (reflect_ && reflect_(nm, result)) return result;
    CWnd* parent = GetParent();
    // nm lives on this frame, so the pointer is only good during SendMessage.
    return parent ? parent->SendMessage(WM_NOTIFY, WPARAM(nm.hdr.idFrom), reinterpret_cast<LPARAM>(&nm)) : 0;
}

void CListCtrl::PeerSelected(int index, bool selected) {
    // Repeated reports of the same state send nothing. A row that becomes selected also becomes
    // the mark.
    if (!Valid(index) || items_[std::size_t(index)].selected == selected) return;
    items_[std::size_t(index)].selected = selected;
    if (selected) mark_ = index;
    Notify(LVN_ITEMCHANGED, index);
}

void CListCtrl::PeerFocused(int index) {
    if (Valid(index)) focus_ = index;
}

void CListCtrl::TakeShownSelection() {
    if (IListCtrlPeer* p = ListPeer()) p->ListReportSelection();
}

void CListCtrl::PeerClick() {
    TakeShownSelection();
    Notify(NM_CLICK, focus_);
}

void CListCtrl::PeerActivate(int index) {
    TakeShownSelection();
    if (Valid(index)) focus_ = index;
    Notify(LVN_ITEMACTIVATE, index);
}

bool CListCtrl::PeerKeyDown(UINT vk) {
    // While a label is being edited, keys belong to the editor: nothing is sent and false is
    // returned.
    if (IsEditingLabel()) return false;
    TakeShownSelection();
    return Notify(LVN_KEYDOWN, focus_, vk) != 0;
}

bool CListCtrl::PeerBeginEdit(int index) {
    // A non-zero answer refuses the edit and leaves editing_ as it was.
    if (!Valid(index) || Notify(LVN_BEGINLABELEDIT, index) != 0) return false;
    editing_ = index;
    return true;
}

bool CListCtrl::PeerEndEdit(int index, std::optional<std::string> text) {
    // Editing ends before anything else, even for an invalid row or a cancelled edit (no text).
    editing_ = -1;
    if (!Valid(index)) return false;
    const bool accept = Notify(LVN_ENDLABELEDIT, index, 0, text) != 0;
    // The notification may have refilled the list; the text goes to the item still there.
    if (accept && text && Valid(index)) {
        // SetItemText also passes the new label on to the peer.
        SetItemText(index, 0, *text);
        return true;
    }
    return false;
}

void CListCtrl::PeerBeginDrag(int index) {
    TakeShownSelection();
    Notify(LVN_BEGINDRAG, index);
}

bool CListCtrl::PeerMouseWheel(WPARAM wParam, LPARAM lParam) {
    MSG msg;
    msg.hwnd = GetSafeHwnd();
    msg.message = WM_MOUSEWHEEL;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // The list is offered the wheel first, then each parent up to the top.
    for (CWnd* w = this; w; w = w->GetParent())
        if (w->PreTranslateMessage(&msg)) return true;
    return false;
}

void CListCtrl::UserClick(int index) {
    // Each row goes through PeerSelected, so only rows that change send LVN_ITEMCHANGED. With rows
    // 0 and 1 selected, a click on 1 sends one notification, for row 0.
    for (int i = 0; i < GetItemCount(); ++i) PeerSelected(i, i == index);
    if (Valid(index)) {
        focus_ = index;
        mark_ = index;
    }
    // On a click at no row, focus keeps its old value, and NM_CLICK reports that old focus.
    PeerClick();
}

void CListCtrl::UserSelect(const std::vector<int>& indexes) {
    for (int i = 0; i < GetItemCount(); ++i)
        PeerSelected(i, std::find(indexes.begin(), indexes.end(), i) != indexes.end());
    // The last index given becomes both focus and mark.
    if (!indexes.empty() && Valid(indexes.back())) focus_ = mark_ = indexes.back();
}

void CListCtrl::OnDestroy() {
    // The window goes with its items; an owner that asked still hears of each.
    if (notifyDeletions_)
        for (int i = 0; i < GetItemCount(); ++i) Notify(LVN_DELETEITEM, i, 0, std::nullopt, items_[std::size_t(i)].data);
    items_.clear();
    focus_ = mark_ = editing_ = -1;
    // With the peer pointer cleared, nothing more is passed to the window, which goes away with
    // its rows.
    listPeer_ = nullptr;
    CWnd::OnDestroy();
}
