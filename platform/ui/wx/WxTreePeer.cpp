// The peer of a tree view: a wxTreeCtrl under a hidden root (so the tree may have several
// top-level items) that shows the items of its CTreeCtrl and reports the user's selection,
// check box clicks, double clicks and drags. Check boxes are the items' state images.
#include <map>

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/treectrl.h>

#include "platform/ui/TreeCtrl.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {

// Unchecked and checked boxes as the theme draws them.
void AddCheckBoxImages(wxImageList& list, wxWindow* window) {
    // Two images are added in this order, so state 0 is the unchecked box and state 1 the checked
    // one, which are the values TreeInsert and TreeSetCheck store.
    for (int flags : {0, int(wxCONTROL_CHECKED)}) {
        wxBitmap bitmap(16, 16);
        {
            // The DC is in its own block so the bitmap is released from it before it is added to
            // the list.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(window->GetBackgroundColour()));
            dc.Clear();
            // The box is drawn 14 pixels square inside the 16-pixel bitmap, leaving a 1-pixel
            // margin of background colour.
            wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, 14, 14), flags);
        }
        list.Add(bitmap);
    }
}

// Maps each HTREEITEM of the owner to a wx item and turns wx tree events back into the owner's
// Peer calls. Selection changes the peer makes itself are not reported back.
class WxTreePeer : public WxPeer, public ITreeCtrlPeer {
public:
    WxTreePeer(WxHost& host, wxTreeCtrl* tree, CTreeCtrl* wnd)
        : WxPeer(host, tree, wnd, WindowKind::TreeView), tree_(tree), owner_(wnd) {
        // The check-box style is read once here; changing the owner's style later does not add or
        // remove the boxes.
        checkBoxes_ = (wnd->GetStyle() & TVS_CHECKBOXES) != 0;
        if (checkBoxes_) {
            // Flat: the boxes start at the left edge.
            tree_->SetIndent(0);
            tree_->SetSpacing(2);
            states_.Create(16, 16, true);
            AddCheckBoxImages(states_, tree_);
            tree_->SetStateImageList(&states_);
            // The click is only reported; in this class only TreeInsert and TreeSetCheck change
            // the box image.
            tree_->Bind(wxEVT_TREE_STATE_IMAGE_CLICK, [this](wxTreeEvent& e) {
                if (HTREEITEM item = ItemOf(e.GetItem())) owner_->PeerCheckClicked(item);
            });
        }
        tree_->Bind(wxEVT_TREE_KEY_DOWN, [this](wxTreeEvent& e) {
            // When the owner handles Space, the event is not skipped, so the tree's own handling
            // of that key does not run.
            if (e.GetKeyCode() == WXK_SPACE && owner_->PeerKeyDown(VK_SPACE)) return;
            e.Skip();
        });
        tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& e) {
            // Skipped first so the control's default activation still runs; the owner gets nullptr
            // when the item is not in ids_.
            e.Skip();
            owner_->PeerDoubleClick(ItemOf(e.GetItem()));
        });
        tree_->Bind(wxEVT_TREE_BEGIN_DRAG, [this](wxTreeEvent& e) {
            // wx starts a drag only when Allow is called, so the drag goes ahead only for a known
            // item the owner accepts.
            if (HTREEITEM item = ItemOf(e.GetItem()); item && owner_->PeerBeginDrag(item)) e.Allow();
        });
        // Skipped so the tree still handles the motion; nullptr is sent when the pointer is not
        // over an item's own area.
        tree_->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
            e.Skip();
            if (!owner_->IsDragging()) return;
            int flags = 0;
            const wxTreeItemId id = tree_->HitTest(e.GetPosition(), flags);
            owner_->PeerDragOver(id.IsOk() && (flags & wxTREE_HITTEST_ONITEM) ? ItemOf(id) : nullptr);
        });
        tree_->Bind(wxEVT_TREE_END_DRAG, [this](wxTreeEvent& e) {
            // The drop item is reported before PeerEndDrag; when the drop is not on a known item,
            // the last target sent from motion stands.
            if (HTREEITEM item = ItemOf(e.GetItem())) owner_->PeerDragOver(item);
            owner_->PeerEndDrag();
        });
        // Image 0 a closed folder, image 1 an open one: what the program's trees show.
        icons_.Create(16, 16, true);
        for (const char* art : {wxART_FOLDER, wxART_FOLDER_OPEN})
            icons_.Add(wxArtProvider::GetBitmap(art, wxART_LIST, wxSize(16, 16)));
        tree_->SetImageList(&icons_);
        // The root is hidden by the style set in CreateTreePeer; it is never put in ids_, so
        // ItemOf gives nullptr for it.
        root_ = tree_->AddRoot(wxEmptyString);
        tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
            e.Skip();
            // syncing_ is set while the peer itself selects or deletes items, so those changes are
            // not echoed back to the owner.
            if (syncing_) return;
            if (HTREEITEM item = ItemOf(e.GetItem())) owner_->PeerSelected(item);
        });
    }

    void TreeInsert(HTREEITEM item, HTREEITEM parent, const std::string& text, int image, int selectedImage) override {
        // A null parent, or a parent handle that is not known, puts the item at the top level
        // under the hidden root.
        auto at = parent ? ids_.find(parent) : ids_.end();
        const wxTreeItemId id = tree_->AppendItem(at == ids_.end() ? root_ : at->second, ToWxString(text), image, selectedImage);
        // Inserting a handle a second time points it at the newer item; the older wx item stays in
        // the tree.
        ids_[item] = id;
        if (checkBoxes_) tree_->SetItemState(id, 0);
    }
    void TreeSetCheck(HTREEITEM item, bool checked) override {
        if (auto at = ids_.find(item); at != ids_.end() && checkBoxes_) tree_->SetItemState(at->second, checked ? 1 : 0);
    }
    void TreeSetDropHilite(HTREEITEM item, bool on) override {
        if (auto at = ids_.find(item); at != ids_.end()) tree_->SetItemDropHighlight(at->second, on);
    }
    void TreeEnsureVisible(HTREEITEM item) override {
        if (auto at = ids_.find(item); at != ids_.end()) tree_->EnsureVisible(at->second);
    }
    // Each vector is row-major BGRA with 4 bytes per pixel and must hold at least size × size × 4
    // bytes. Pixel i = 17 with size 16 lands at x = 1, y = 1. This replaces the whole list, folder
    // icons included.
    void TreeSetImages(int size, const std::vector<std::vector<BYTE>>& images) override {
        icons_.RemoveAll();
        icons_.Create(size, size, true);
        for (const std::vector<BYTE>& bgra : images) {
            wxImage image(size, size);
            image.InitAlpha();
            for (int i = 0; i < size * size; ++i) {
                const BYTE* px = bgra.data() + std::size_t(i) * 4;
                image.SetRGB(i % size, i / size, px[2], px[1], px[0]);
                image.SetAlpha(i % size, i / size, px[3]);
            }
            icons_.Add(wxBitmap(image));
        }
        tree_->SetImageList(&icons_);
    }
    void TreeDeleteAll() override {
        syncing_ = true;
        // Deleting the selected item can raise a selection change, and syncing_ keeps it from
        // reaching the owner.
        tree_->DeleteChildren(root_);
        syncing_ = false;
        ids_.clear();
    }
    void TreeExpand(HTREEITEM item) override {
        if (auto at = ids_.find(item); at != ids_.end()) tree_->Expand(at->second);
    }
    // A null or unknown handle clears the selection instead.
    void TreeSelect(HTREEITEM item) override {
        syncing_ = true;
        if (auto at = ids_.find(item); at != ids_.end())
            tree_->SelectItem(at->second);
        else
            tree_->UnselectAll();
        syncing_ = false;
    }

private:
    // A linear scan over ids_; an invalid id, or one not in the map such as the hidden root, gives
    // nullptr.
    HTREEITEM ItemOf(const wxTreeItemId& id) const {
        if (!id.IsOk()) return nullptr;
        for (const auto& [item, known] : ids_)
            if (known == id) return item;
        return nullptr;
    }

    wxTreeCtrl* tree_;
    CTreeCtrl* owner_;
    wxImageList icons_;
    wxImageList states_;
    bool checkBoxes_ = false;
    wxTreeItemId root_;
    // One entry per inserted item. Entries are removed only by TreeDeleteAll.
    std::map<HTREEITEM, wxTreeItemId> ids_;
    bool syncing_ = false;
};

// A tree with check boxes is a flat list (the effect lists): no expander room, no lines.
long TreeStyle(DWORD style) {
    // Check-box trees get no expander buttons or lines, and the whole row is highlighted.
    return (style & TVS_CHECKBOXES) ? long(wxTR_NO_BUTTONS | wxTR_NO_LINES | wxTR_FULL_ROW_HIGHLIGHT) : long(wxTR_DEFAULT_STYLE);
}
}  // namespace

WxPeer* CreateTreePeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    auto* owner = dynamic_cast<CTreeCtrl*>(&wnd);
    // Returns nullptr when wnd is not a CTreeCtrl or there is no parent window.
    if (!owner || !parent) return nullptr;
    const wxRect r = ToWxRect(p.rect);
    auto* tree = new wxTreeCtrl(parent, ToWxId(p.id), r.GetPosition(), r.GetSize(),
                                TreeStyle(p.style) | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_THEME);
    // The control is created shown, so it is hidden here when WS_VISIBLE is not set.
    if (!(p.style & WS_VISIBLE)) tree->Hide();
    auto* peer = new WxTreePeer(host, tree, owner);
    wnd.AttachPeer(peer);
    return peer;
}

}  // namespace wxui
