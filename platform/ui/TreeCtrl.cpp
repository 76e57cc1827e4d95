#include "platform/ui/TreeCtrl.h"

#include <algorithm>

#include "platform/ui/UiHost.h"

CTreeCtrl::CTreeCtrl() = default;
CTreeCtrl::~CTreeCtrl() = default;

bool CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, int id) {
    WindowCreate params;
    params.kind = WindowKind::TreeView;
    params.parent = parent;
    params.rect = rect;
    params.id = id;
    params.style = style;
    return GetUiHost().CreateWindowPeer(*this, params);
}

ITreeCtrlPeer* CTreeCtrl::TreePeer() const { return dynamic_cast<ITreeCtrlPeer*>(GetPeer()); }

const std::vector<std::unique_ptr<TreeItem>>& CTreeCtrl::ChildrenOf(HTREEITEM item) const {
    return item ? item->children : top_;
}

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
    const auto& siblings = ChildrenOf(item->parent);
    auto it = std::find_if(siblings.begin(), siblings.end(), [item](const auto& s) { return s.get() == item; });
    if (it == siblings.end() || ++it == siblings.end()) return nullptr;
    return it->get();
}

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
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    nm.hdr.code = TVN_SELCHANGED;
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_NOTIFY, WPARAM(nm.hdr.idFrom), reinterpret_cast<LPARAM>(&nm));
    return true;
}

void CTreeCtrl::OnDestroy() {
    selected_ = nullptr;
    top_.clear();
    CWnd::OnDestroy();
}
