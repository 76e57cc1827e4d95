// A list of text items for the file dialogs and the folder list box: each item a text
// and a kind (file or folder, shown by its icon), with single or multiple selection and
// editing of an item's text in place. Hosted as the CONTROL class "ItemListCtrl"; its
// host reaches the object with ItemListOf(GetDlgItem(id)).
// Events: 1 (no arguments) the user changed the selection; 2 (LONG index) the user
// opened an item (double click, Enter); 3 (LONG index, BSTR text) the user finished
// editing an item's text (the item already holds it); 4 (LONG index) the user
// cancelled editing an item.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"

class CWnd;

struct IItemListCtrl : IDispatch {};
COM_INTERFACE_ID(IItemListCtrl, "{9D27E4B1-5C08-4A63-8F1E-2B64D0C7A395}");
struct _IItemListCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IItemListCtrlEvents, "{47A0C9E3-1B2D-4E85-96F7-D3C81B0E5A24}");
inline constexpr CLSID CLSID_ItemListCtrl = MakeGuid("{E85B2F94-07C3-4D1A-B6E9-5A3C28D71F40}");
constexpr DISPID DISPID_ITEMLIST_EVENT_SELCHANGED = 1;
constexpr DISPID DISPID_ITEMLIST_EVENT_OPEN = 2;
constexpr DISPID DISPID_ITEMLIST_EVENT_EDITED = 3;
constexpr DISPID DISPID_ITEMLIST_EVENT_EDITCANCELLED = 4;

class ItemListControl
    : public ControlImpl<ItemListControl, IItemListCtrl, IID__IItemListCtrlEvents, CLSID_ItemListCtrl> {
public:
    enum class Kind { File, Folder, Plain };
    struct Item {
        std::string text;
        Kind kind = Kind::Plain;
    };

    // The host's side; none of these fire events.
    void SetMultiSelect(bool on);
    bool MultiSelect() const { return multi_; }
    void SetItems(std::vector<Item> items);
    int GetCount() const { return int(items_.size()); }
    const Item& GetItem(int index) const { return items_[std::size_t(index)]; }
    // Selects exactly this item (-1: none) and brings it into view.
    void Select(int index);
    // The first selected item, -1 when none.
    int GetSelection() const { return selection_.empty() ? -1 : selection_.front(); }
    const std::vector<int>& GetSelectedItems() const { return selection_; }
    // Starts editing the item's text in place (on screen); ends with event 3 or 4.
    void EditItem(int index);
    // The item being edited (for the view), -1 when none.
    int EditRequest() const { return editRequest_; }

    // The view's side (and tests acting as the user).
    void UserSelect(std::vector<int> indexes);
    void UserOpen(int index);
    void UserEdited(int index, const std::string& text);
    void UserEditCancelled(int index);
    unsigned Revision() const { return revision_; }  // items changed
    unsigned SelectionRevision() const { return selectionRevision_; }

protected:
    LRESULT OnMessage(UINT, WPARAM, LPARAM, bool& handled) override {
        handled = false;
        return 0;
    }
    bool SetProperty(const std::string&, const std::string&) override { return false; }
    HRESULT InvokeMember(DISPID, WORD, const VARIANT*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

private:
    bool Valid(int index) const { return index >= 0 && index < GetCount(); }
    void ItemsChanged() {
        ++revision_;
        Invalidate();
    }
    std::vector<Item> items_;
    std::vector<int> selection_;
    bool multi_ = false;
    int editRequest_ = -1;
    unsigned revision_ = 0;
    unsigned selectionRevision_ = 0;
};

ItemListControl* ItemListOf(CWnd* window);

// Registers FolderTreeCtrl and ItemListCtrl in this process (by class identifier and
// by name for layouts), and their views when wx runs. Safe to call more than once.
void RegisterShellControls();
