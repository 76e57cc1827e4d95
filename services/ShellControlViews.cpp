// The folder tree and the item list on screen: native wx widgets that show the control
// objects' state and hand the user's actions back to them.
#include <mutex>
#include <unordered_map>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxSupport.h"
#include "services/FolderTreeCtrl.h"
#include "services/ItemListCtrl.h"

namespace {


wxImageList* MakeIcons() {
    // Added in this order, the images get the indexes of kFolderIcon and kFileIcon. Each widget
    // takes ownership through AssignImageList.
    auto* icons = new wxImageList(16, 16, true, 2);
    icons->Add(wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER, wxSize(16, 16)));
    icons->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(16, 16)));
    return icons;
}
constexpr int kFolderIcon = 0;
constexpr int kFileIcon = 1;

// A panel holding one native widget, as the window of a control object. Changes of the
// control's state arrive as Repaint; they are shown once the current event is done, so
// a widget never changes under its own event handler.
class NativeView : public wxPanel, public IControlView {
public:
    NativeView(CControlObject& control, wxWindow* parent, const RECT& r, int id, DWORD style)
        : wxPanel(parent, ToWxId(id), wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()),
                  wxTAB_TRAVERSAL | wxBORDER_NONE),
          control_(&control), keep_(control.Unknown()) {
        if (style & WS_DISABLED) Disable();
    }
    ~NativeView() override {
        // After Detach, control_ is null, so a control that has let go of its view is not called
        // back.
        if (control_) control_->ViewDestroyed();
    }
    HWND Handle() override { return ToHandle(this); }
    void SetMouseCapture(bool) override {}
    void Detach() override { control_ = nullptr; }
    void Repaint() override {
        // Repaints before the deferred call runs are merged into a single ShowState, which is
        // skipped if the view has been detached meanwhile.
        if (pending_) return;
        pending_ = true;
        CallAfter([this] {
            pending_ = false;
            if (control_) ShowState();
        });
    }

protected:
    virtual void ShowState() = 0;
    void Fill(wxWindow* widget) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(widget, 1, wxEXPAND);
        SetSizer(sizer);
        Layout();
    }
    CControlObject* control_;
    CComPtr<IUnknown> keep_;  // the control lives as long as its window
    bool pending_ = false;
};

struct NodeData : wxTreeItemData {
    explicit NodeData(int n) : node(n) {}
    int node;
    // Set once the node's children have been added, so expanding it again adds none.
    bool filled = false;
};

class FolderTreeView : public NativeView {
public:
    FolderTreeView(FolderTreeControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : NativeView(c, parent, r, id, style), model_(c) {
        tree_ = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_THEME);
        tree_->AssignImageList(MakeIcons());
        Fill(tree_);
        // Children are added only when a node first expands; the control is then told the node is
        // open.
        tree_->Bind(wxEVT_TREE_ITEM_EXPANDING, [this](wxTreeEvent& e) {
            FillItem(e.GetItem());
            if (auto* d = Data(e.GetItem())) model_.SetExpanded(d->node, true);
        });
        tree_->Bind(wxEVT_TREE_ITEM_COLLAPSED, [this](wxTreeEvent& e) {
            if (auto* d = Data(e.GetItem())) model_.SetExpanded(d->node, false);
        });
        tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
            // syncing_ drops the selection events caused by ShowState's own rebuild; after Detach
            // nothing is reported.
            if (syncing_ || !control_) return;
            auto* d = Data(e.GetItem());
            model_.UserSelect(d ? d->node : FolderTreeControl::kNone);
        });
        ShowState();
    }
    wxTreeCtrl* Tree() const { return tree_; }

protected:
    void ShowState() override {
        // Skips the rebuild when the revision has been seen and the tree holds items. seen_ starts
        // at ~0u, so the first call builds.
        if (seen_ == model_.Revision() && tree_->GetCount() > 0) return;
        seen_ = model_.Revision();
        syncing_ = true;
        tree_->DeleteAllItems();
        items_.clear();
        order_.clear();
        wxTreeItemId root = tree_->AddRoot(wxString());
        for (int node : model_.Roots()) Add(root, node);
        // Open what the control has open, top down, and highlight its folder.
        for (std::size_t i = 0; i < order_.size(); ++i) {
            // An index loop rather than an iterator, because FillItem appends children to order_
            // while the loop runs, so open descendants are visited after their parents.
            const int node = order_[i];
            if (!model_.IsExpanded(node)) continue;
            FillItem(items_[node]);
            tree_->Expand(items_[node]);
        }
        // The selected folder is highlighted only if its node was added, which needs every
        // ancestor to be open.
        if (model_.Selected() != FolderTreeControl::kNone && items_.count(model_.Selected())) {
            tree_->SelectItem(items_[model_.Selected()]);
            tree_->EnsureVisible(items_[model_.Selected()]);
        }
        syncing_ = false;
    }

private:
    NodeData* Data(const wxTreeItemId& item) const {
        return item.IsOk() ? static_cast<NodeData*>(tree_->GetItemData(item)) : nullptr;
    }
    void Add(const wxTreeItemId& parent, int node) {
        wxTreeItemId item = tree_->AppendItem(parent, ToWxString(model_.Text(node)), kFolderIcon, -1, new NodeData(node));
        // The expander shows before the children are fetched.
        tree_->SetItemHasChildren(item, model_.MayHaveChildren(node));
        items_[node] = item;
        order_.push_back(node);
    }
    void FillItem(const wxTreeItemId& item) {
        NodeData* d = Data(item);
        if (!d || d->filled) return;
        d->filled = true;
        for (int child : model_.Children(d->node)) Add(item, child);
        // A node that turns out to be empty loses its expander.
        if (model_.Children(d->node).empty()) tree_->SetItemHasChildren(item, false);
    }

    FolderTreeControl& model_;
    wxTreeCtrl* tree_;
    std::unordered_map<int, wxTreeItemId> items_;
    std::vector<int> order_;
    unsigned seen_ = ~0u;
    bool syncing_ = false;
};

class ItemListView : public NativeView {
public:
    ItemListView(ItemListControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : NativeView(c, parent, r, id, style), model_(c) {
        list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxLC_REPORT | wxLC_NO_HEADER | wxLC_EDIT_LABELS | wxBORDER_THEME);
        list_->AssignImageList(MakeIcons(), wxIMAGE_LIST_SMALL);
        list_->InsertColumn(0, wxString());
        Fill(list_);
        list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            // The single column fills the client width, at least 40 pixels.
            list_->SetColumnWidth(0, std::max(40, list_->GetClientSize().x - 4));
        });
        // One report per burst of (de)selections, once the widget settled.
        auto selection = [this](wxListEvent&) {
            // Selection events during a sync are dropped. The rest start one deferred report,
            // which reads the widget's final selection after the burst.
            if (syncing_ || reportPending_) return;
            reportPending_ = true;
            CallAfter([this] {
                reportPending_ = false;
                if (control_) model_.UserSelect(Selected());
            });
        };
        list_->Bind(wxEVT_LIST_ITEM_SELECTED, selection);
        list_->Bind(wxEVT_LIST_ITEM_DESELECTED, selection);
        list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
            const long index = e.GetIndex();
            // Activation and the end of an edit reach the control only after the widget's handler
            // has returned. The event's values are copied first because the event is gone by then.
            CallAfter([this, index] {
                if (control_) model_.UserOpen(int(index));
            });
        });
        list_->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& e) {
            const long index = e.GetIndex();
            const bool cancelled = e.IsEditCancelled();
            const std::string text(e.GetLabel().utf8_str());
            // editing_ is reset here so that a later EditRequest for the same index starts a new
            // edit.
            editing_ = -1;
            CallAfter([this, index, cancelled, text] {
                if (!control_) return;
                if (cancelled)
                    model_.UserEditCancelled(int(index));
                else
                    model_.UserEdited(int(index), text);
            });
        });
        // Typing in the in-place editor is the list's business, not the dialog's.
        Bind(wxEVT_TEXT, [](wxCommandEvent&) {});
        ShowState();
    }
    wxListCtrl* List() const { return list_; }

protected:
    void ShowState() override {
        syncing_ = true;
        // multi_ starts true while the control starts with single selection, so the first
        // ShowState applies the single-selection style. A style change resets seen_ to force a
        // rebuild.
        if (multi_ != model_.MultiSelect()) {
            multi_ = model_.MultiSelect();
            list_->SetSingleStyle(wxLC_SINGLE_SEL, !multi_);
            seen_ = ~0u;
        }
        if (seen_ != model_.Revision()) {
            seen_ = model_.Revision();
            list_->DeleteAllItems();
            for (int i = 0; i < model_.GetCount(); ++i) {
                const auto& item = model_.GetItem(i);
                int icon = item.kind == ItemListControl::Kind::Folder ? kFolderIcon
                           : item.kind == ItemListControl::Kind::File ? kFileIcon
                                                                       : -1;
                list_->InsertItem(i, ToWxString(item.text), icon);
            }
            // A rebuild drops the widget's selection, so the control's selection is applied again.
            selectionSeen_ = ~0u;
        }
        if (selectionSeen_ != model_.SelectionRevision()) {
            selectionSeen_ = model_.SelectionRevision();
            const std::vector<int>& selected = model_.GetSelectedItems();
            for (int i = 0; i < list_->GetItemCount(); ++i) {
                const bool on = std::find(selected.begin(), selected.end(), i) != selected.end();
                list_->SetItemState(i, on ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                                    wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            }
            if (!selected.empty()) list_->EnsureVisible(selected.front());
        }
        syncing_ = false;
        const int edit = model_.EditRequest();
        // An edit starts only for an existing row that is not already being edited. It starts
        // after syncing_ is cleared.
        if (edit >= 0 && edit != editing_ && edit < list_->GetItemCount()) {
            editing_ = edit;
            list_->SetFocus();
            list_->EditLabel(edit);
        }
    }

private:
    // Walks the selected rows in ascending index order.
    std::vector<int> Selected() const {
        std::vector<int> out;
        for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
             i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            out.push_back(int(i));
        return out;
    }

    ItemListControl& model_;
    wxListCtrl* list_;
    unsigned seen_ = ~0u;
    unsigned selectionSeen_ = ~0u;
    bool multi_ = true;
    bool syncing_ = false;
    bool reportPending_ = false;
    int editing_ = -1;
};

}  // namespace

// Views exist only where wx runs; without it the controls work without windows.
void RegisterShellControlViews() {
    // Returning before the once flag is used lets a later call register the views once a wx app
    // exists.
    if (!wxTheApp) return;
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterControlView(CLSID_FolderTreeCtrl, ViewFactory<FolderTreeView, FolderTreeControl>());
        RegisterControlView(CLSID_ItemListCtrl, ViewFactory<ItemListView, ItemListControl>());
    });
}
