// CTreeCtrl: the tree view of the window layer, in place of the common control. The
// object holds the items (text, two images, parent, children in order, expanded and
// selected state), so trees work and are tested without a display; the windowing
// layer's peer (ITreeCtrlPeer) shows them and reports what the user does.
//
// Notifications go as WM_NOTIFY (wParam the tree's id, lParam an NMTREEVIEW*) to the parent.
// With TVS_CHECKBOXES each item has a check box; a click on it toggles the box first and
// then sends NM_CLICK (itemNew: the item), Space toggles the selected item's box.
// Dragging an item is offered to the derived class (OnBeginDrag and the two after it).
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
constexpr int NM_DBLCLK = -3;
constexpr DWORD TVS_CHECKBOXES = 0x0100;
constexpr UINT TVIS_DROPHILITED = 0x0008;

// The windowing layer's tree. Every call mirrors a change the object already made.
class ITreeCtrlPeer {
public:
    virtual ~ITreeCtrlPeer() = default;
    virtual void TreeInsert(HTREEITEM item, HTREEITEM parent, const std::string& text, int image, int selectedImage) = 0;
    virtual void TreeDeleteAll() = 0;
    virtual void TreeExpand(HTREEITEM item) = 0;
    virtual void TreeSelect(HTREEITEM item) = 0;
    virtual void TreeSetCheck(HTREEITEM, bool) {}
    virtual void TreeSetDropHilite(HTREEITEM, bool) {}
    virtual void TreeEnsureVisible(HTREEITEM) {}
    // The items' images: `size` pixels square, top-down BGRA rows each.
    virtual void TreeSetImages(int, const std::vector<std::vector<BYTE>>&) {}
};

class CTreeCtrl : public CWnd {
public:
    CTreeCtrl();
    ~CTreeCtrl() override;

    bool Create(DWORD style, const RECT& rect, CWnd* parent, int id);
    DWORD GetStyle() const { return style_; }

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
    // Check boxes (TVS_CHECKBOXES); a new item's box is clear.
    bool SetCheck(HTREEITEM item, bool checked);
    bool GetCheck(HTREEITEM item) const;
    // TVIS_DROPHILITED only.
    bool SetItemState(HTREEITEM item, UINT state, UINT mask);
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    void EnsureVisible(HTREEITEM item);
    // The items' images from bitmap `bitmapId`, which holds them side by side, `size`
    // pixels square; pixels of the colour `transparent` are clear. False when the
    // bitmap does not load or is no strip of such images.
    bool SetImageList(UINT bitmapId, int size, COLORREF transparent);
    // Top-down BGRA rows of each image.
    const std::vector<std::vector<BYTE>>& GetImages() const { return images_; }
    bool IsDragging() const { return dragging_; }

    // What the user did, reported by the peer (and done by tests without a display).
    void PeerSelected(HTREEITEM item) { SelectItem(item); }
    void PeerCheckClicked(HTREEITEM item);
    void PeerDoubleClick(HTREEITEM item);
    // Space toggles the selected item's box; true when the key was taken.
    bool PeerKeyDown(UINT vk);
    // False: the derived class takes no drag.
    bool PeerBeginDrag(HTREEITEM item);
    // Over an item, or over no item (null) while the drag goes on.
    void PeerDragOver(HTREEITEM item);
    void PeerEndDrag();

    void OnDestroy() override;

protected:
    virtual bool OnBeginDrag(HTREEITEM) { return false; }
    virtual void OnDragOver(HTREEITEM) {}
    virtual void OnEndDrag() {}
    void Notify(int code, HTREEITEM item);

private:
    ITreeCtrlPeer* TreePeer() const;
    const std::vector<std::unique_ptr<TreeItem>>& ChildrenOf(HTREEITEM item) const;

    std::vector<std::unique_ptr<TreeItem>> top_;
    std::vector<std::vector<BYTE>> images_;
    HTREEITEM selected_ = nullptr;
    bool syncing_ = false;
    bool dragging_ = false;
    DWORD style_ = 0;
};

struct TreeItem {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;
    bool expanded = false;
    bool checked = false;
    UINT state = 0;
};
