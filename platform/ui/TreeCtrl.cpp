/*
 * Keeps a tree-view control's items as an owned model and mirrors each change to a peer from the
 * UI host when one exists. Items are owned through unique_ptr vectors: top_ for the roots and each
 * item's children for the rest. An HTREEITEM is the raw pointer to such an item and stays valid
 * until DeleteAllItems or OnDestroy clears the tree. The peer reports user actions back through
 * the Peer* methods, which update the model and send WM_NOTIFY messages to the parent window;
 * syncing_ stops the peer's echoes of changes made here from being handled again, and dragging_
 * gates the drag hooks.
 */
#include "platform/ui/TreeCtrl.h"

#include <algorithm>

#include "platform/ui/Bitmap.h"
#include "platform/ui/UiHost.h"

CTreeCtrl::CTreeCtrl() = default;
CTreeCtrl::~CTreeCtrl() = default;

// style_ is kept so later calls can test TVS_CHECKBOXES from the stored value.
bool CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, int id) {
    WindowCreate params;
    params.kind = WindowKind::TreeView;
    params.parent = parent;
    params.rect = rect;
    params.id = id;
    params.style = style;
    style_ = style;
    return GetUiHost().CreateWindowPeer(*this, params);
}

// Null when there is no peer or the peer is not a tree peer; each mirror call below then updates
// only the model.
ITreeCtrlPeer* CTreeCtrl::TreePeer() const { return dynamic_cast<ITreeCtrlPeer*>(GetPeer()); }

// A null item stands for the top level.
const std::vector<std::unique_ptr<TreeItem>>& CTreeCtrl::ChildrenOf(HTREEITEM item) const {
    return item ? item->children : top_;
}

// The item enters the model before the peer is told, and it always goes last among its siblings; a
// null parent inserts at the top level.
HTREEITEM CTreeCtrl::InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent) {
    auto made = std::make_unique<TreeItem>();
    made->text = text;
    made->image = image;
    made->selectedImage = selectedImage;
    made->parent = parent;
    HTREEITEM item = made.get();
    (parent ? parent->children : top_).push_back(std::move(made));
    if (ITreeCtrlPeer* p = TreePeer()) p->TreeInsert(item, parent, text, image, selectedImage);
    return item;
}

void CTreeCtrl::DeleteAllItems() {
    // The peer's own selection events must not reach items that are going.
    syncing_ = true;
    if (ITreeCtrlPeer* p = TreePeer()) p->TreeDeleteAll();
    syncing_ = false;
    // Reset before the items are destroyed, so selected_ does not outlive them.
    selected_ = nullptr;
    top_.clear();
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const { return item ? item->text : std::string(); }

bool CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    if (!item) return false;
    image = item->image;
    selectedImage = item->selectedImage;
    return true;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return item ? item->parent : nullptr; }

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
    const auto& children = ChildrenOf(item);
    return children.empty() ? nullptr : children.front().get();
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    if (!item) return nullptr;
    // Searches the parent's list linearly; the last sibling, or an item missing from that list,
    // gives null.
    const auto& siblings = ChildrenOf(item->parent);
    auto it = std::find_if(siblings.begin(), siblings.end(), [item](const auto& s) { return s.get() == item; });
    if (it == siblings.end() || ++it == siblings.end()) return nullptr;
    return it->get();
}

// First exact, case-sensitive text match among direct children only.
HTREEITEM CTreeCtrl::FindChild(HTREEITEM parent, const std::string& text) const {
    for (const auto& child : ChildrenOf(parent))
        if (child->text == text) return child.get();
    return nullptr;
}

bool CTreeCtrl::Expand(HTREEITEM item) {
    if (!item) return false;
    item->expanded = true;
    if (ITreeCtrlPeer* p = TreePeer()) p->TreeExpand(item);
    return true;
}

bool CTreeCtrl::IsExpanded(HTREEITEM item) const { return item && item->expanded; }

bool CTreeCtrl::SelectItem(HTREEITEM item) {
    // Selecting the current item sends no notification. selected_ is updated before the peer call,
    // so the peer's echo finds syncing_ set, or the item already selected, and returns at once.
    if (syncing_ || item == selected_) return true;
    NMTREEVIEW nm;
    nm.itemOld = selected_;
    nm.itemNew = item;
    selected_ = item;
    if (ITreeCtrlPeer* p = TreePeer()) {
        syncing_ = true;
        p->TreeSelect(item);
        syncing_ = false;
    }
    // TVN_SELCHANGED goes to the parent even without a peer, with the old and new items; selecting
    // null clears the selection and still notifies.
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    nm.hdr.code = TVN_SELCHANGED;
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_NOTIFY, WPARAM(nm.hdr.idFrom), reinterpret_cast<LPARAM>(&nm));
    return true;
}

void CTreeCtrl::Notify(int code, HTREEITEM item) {
    NMTREEVIEW nm;
    nm.itemNew = item;
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    nm.hdr.code = code;
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_NOTIFY, WPARAM(nm.hdr.idFrom), reinterpret_cast<LPARAM>(&nm));
}

bool CTreeCtrl::SetCheck(HTREEITEM item, bool checked) {
    // Without TVS_CHECKBOXES the check state is refused, and PeerCheckClicked and PeerKeyDown do
    // nothing.
    if (!item || !(style_ & TVS_CHECKBOXES)) return false;
    item->checked = checked;
    if (ITreeCtrlPeer* p = TreePeer()) p->TreeSetCheck(item, checked);
    return true;
}

bool CTreeCtrl::GetCheck(HTREEITEM item) const { return item && item->checked; }

bool CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    if (!item) return false;
    // Only the drop-highlight bit can change; other bits in state or mask are ignored. The peer is
    // told only when the stored state actually changed.
    mask &= TVIS_DROPHILITED;
    const UINT old = item->state;
    item->state = (item->state & ~mask) | (state & mask);
    if (ITreeCtrlPeer* p = TreePeer(); p && old != item->state)
        p->TreeSetDropHilite(item, (item->state & TVIS_DROPHILITED) != 0);
    return true;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const { return item ? item->state & mask : 0; }

void CTreeCtrl::EnsureVisible(HTREEITEM item) {
    if (ITreeCtrlPeer* p = TreePeer(); p && item) p->TreeEnsureVisible(item);
}

bool CTreeCtrl::SetImageList(UINT bitmapId, int size, COLORREF transparent) {
    CAlphaBitmap bitmap;
    // The bitmap must be a strip one image high: with size 16, a 48×16 bitmap gives three 16×16
    // images, and a 40×16 bitmap is refused.
    if (size <= 0 || !bitmap.Load(bitmapId) || bitmap.GetHeight() != size || bitmap.GetWidth() % size != 0) return false;
    const std::vector<BYTE> bgra = bitmap.ToTopDownBgra();
    const int width = bitmap.GetWidth();
    const BYTE clear[3] = {GetBValue(transparent), GetGValue(transparent), GetRValue(transparent)};
    images_.assign(std::size_t(width / size), std::vector<BYTE>(std::size_t(size) * size * 4));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < width; ++x) {
            const BYTE* from = bgra.data() + (std::size_t(y) * width + x) * 4;
            // Pixel x goes to image x / size at column x % size; for size 16, x = 37 lands in
            // image 2, column 5.
            BYTE* to = images_[std::size_t(x / size)].data() + (std::size_t(y) * size + x % size) * 4;
            std::copy(from, from + 4, to);
            // `clear` is in B,G,R order to match the BGRA bytes; a pixel whose color equals
            // `transparent` becomes all zero, alpha included.
            if (std::equal(clear, clear + 3, from)) std::fill(to, to + 4, BYTE(0));
        }
    if (ITreeCtrlPeer* p = TreePeer()) p->TreeSetImages(size, images_);
    return true;
}

void CTreeCtrl::PeerCheckClicked(HTREEITEM item) {
    if (!item || !(style_ & TVS_CHECKBOXES)) return;
    // Toggles through SetCheck so the peer stays in step, then sends NM_CLICK to the parent.
    SetCheck(item, !item->checked);
    Notify(NM_CLICK, item);
}

void CTreeCtrl::PeerDoubleClick(HTREEITEM item) { Notify(NM_DBLCLK, item); }

bool CTreeCtrl::PeerKeyDown(UINT vk) {
    // Space toggles the selected item's check without any notification; true tells the peer the
    // key was used.
    if (vk != VK_SPACE || !(style_ & TVS_CHECKBOXES) || !selected_) return false;
    SetCheck(selected_, !selected_->checked);
    return true;
}

bool CTreeCtrl::PeerBeginDrag(HTREEITEM item) {
    // OnBeginDrag may refuse the drag, and a second begin during a drag is ignored. PeerDragOver
    // and PeerEndDrag act only after a drag has started here.
    if (dragging_ || !item || !OnBeginDrag(item)) return false;
    dragging_ = true;
    return true;
}

void CTreeCtrl::PeerDragOver(HTREEITEM item) {
    if (dragging_) OnDragOver(item);
}

void CTreeCtrl::PeerEndDrag() {
    if (!dragging_) return;
    dragging_ = false;
    OnEndDrag();
}

void CTreeCtrl::OnDestroy() {
    // The model is cleared before the base handling, so no HTREEITEM outlives the window.
    selected_ = nullptr;
    dragging_ = false;
    top_.clear();
    CWnd::OnDestroy();
}
