// The peer of a tree view: a wxTreeCtrl under a hidden root (so the tree may have several
// top-level items) that shows the items of its CTreeCtrl and reports the user's selection.
#include <map>

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include "platform/ui/TreeCtrl.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {

class WxTreePeer : public WxPeer, public ITreeCtrlPeer {
public:
    WxTreePeer(WxHost& host, wxTreeCtrl* tree, CTreeCtrl* wnd)
        : WxPeer(host, tree, wnd, WindowKind::TreeView), tree_(tree), owner_(wnd) {
        // Image 0 a closed folder, image 1 an open one: what the program's trees show.
        icons_.Create(16, 16, true);
        for (const char* art : {wxART_FOLDER, wxART_FOLDER_OPEN})
            icons_.Add(wxArtProvider::GetBitmap(art, wxART_LIST, wxSize(16, 16)));
        tree_->SetImageList(&icons_);
        root_ = tree_->AddRoot(wxEmptyString);
        tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
            e.Skip();
            if (syncing_) return;
            for (const auto& [item, id] : ids_)
                if (id == e.GetItem()) {
                    owner_->PeerSelected(item);
                    return;
                }
        });
    }

    void TreeInsert(HTREEITEM item, HTREEITEM parent, const std::string& text, int image, int selectedImage) override {
        auto at = parent ? ids_.find(parent) : ids_.end();
        const wxTreeItemId id = tree_->AppendItem(at == ids_.end() ? root_ : at->second, ToWxString(text), image, selectedImage);
        ids_[item] = id;
    }
    void TreeDeleteAll() override {
        syncing_ = true;
        tree_->DeleteChildren(root_);
        syncing_ = false;
        ids_.clear();
    }
    void TreeExpand(HTREEITEM item) override {
        if (auto at = ids_.find(item); at != ids_.end()) tree_->Expand(at->second);
    }
    void TreeSelect(HTREEITEM item) override {
        syncing_ = true;
        if (auto at = ids_.find(item); at != ids_.end())
            tree_->SelectItem(at->second);
        else
            tree_->UnselectAll();
        syncing_ = false;
    }

private:
    wxTreeCtrl* tree_;
    CTreeCtrl* owner_;
    wxImageList icons_;
    wxTreeItemId root_;
    std::map<HTREEITEM, wxTreeItemId> ids_;
    bool syncing_ = false;
};

}  // namespace

WxPeer* CreateTreePeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    auto* owner = dynamic_cast<CTreeCtrl*>(&wnd);
    if (!owner || !parent) return nullptr;
    const wxRect r = ToWxRect(p.rect);
    auto* tree = new wxTreeCtrl(parent, ToWxId(p.id), r.GetPosition(), r.GetSize(),
                                wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_THEME);
    if (!(p.style & WS_VISIBLE)) tree->Hide();
    auto* peer = new WxTreePeer(host, tree, owner);
    wnd.AttachPeer(peer);
    return peer;
}

}  // namespace wxui
