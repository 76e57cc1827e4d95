// CTreeCtrl: the tree view of the window layer, in place of the common control. The
// object holds the items (text, two images, parent, children in order, expanded and
// selected state), so trees work and are tested without a display; the windowing
// layer's peer (ITreeCtrlPeer) shows them and reports what the user does.
//
// Notifications go as WM_NOTIFY (wParam the tree's id, lParam an NMTREEVIEW*) to the parent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ListCtrl.h"

struct TreeItem;
using HTREEITEM = TreeItem*;
inline HTREEITEM const TVI_ROOT = nullptr;

struct NMTREEVIEW {
    NMHDR hdr;
    HTREEITEM itemOld = nullptr;
    HTREEITEM itemNew = nullptr;
};

constexpr int TVN_SELCHANGED = -402;

// The windowing layer's tree. Every call mirrors a change the object already made.
class ITreeCtrlPeer {
public:
    virtual ~ITreeCtrlPeer() = default;
    virtual void TreeInsert(HTREEITEM item, HTREEITEM parent, const std::string& text, int image, int selectedImage) = 0;
    virtual void TreeDeleteAll() = 0;
    virtual void TreeExpand(HTREEITEM item) = 0;
    virtual void TreeSelect(HTREEITEM item) = 0;
};

class CTreeCtrl : public CWnd {
public:
    CTreeCtrl();
    ~CTreeCtrl() override;

    bool Create(DWORD style, const RECT& rect, CWnd* parent, int id);

    // Appends an item as the last child of `parent` (TVI_ROOT: the top level).
    HTREEITEM InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT);
    void DeleteAllItems();
    std::string GetItemText(HTREEITEM item) const;
    bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    // The first child (of the top level for TVI_ROOT), the next sibling; null at the end.
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetRootItem() const { return GetChildItem(TVI_ROOT); }
    // The child of `parent` with that text, or null.
    HTREEITEM FindChild(HTREEITEM parent, const std::string& text) const;
    bool Expand(HTREEITEM item);
    bool IsExpanded(HTREEITEM item) const;
    // Selects the item (null: none) and sends TVN_SELCHANGED when the selection changed.
    bool SelectItem(HTREEITEM item);
    HTREEITEM GetSelectedItem() const { return selected_; }

    // What the user did, reported by the peer (and done by tests without a display).
    void PeerSelected(HTREEITEM item) { SelectItem(item); }

    void OnDestroy() override;

private:
    ITreeCtrlPeer* TreePeer() const;
    const std::vector<std::unique_ptr<TreeItem>>& ChildrenOf(HTREEITEM item) const;

    std::vector<std::unique_ptr<TreeItem>> top_;
    HTREEITEM selected_ = nullptr;
    bool syncing_ = false;
};

struct TreeItem {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;
    bool expanded = false;
};
