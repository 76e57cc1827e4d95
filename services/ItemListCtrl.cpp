/*
 * Keeps the item list's state. The host-side setters change it without firing events and bump the
 * revision counters the view watches, while the User* calls made by the view check their input and
 * fire the events.
 */
#include "services/ItemListCtrl.h"

#include <algorithm>

#include "platform/ui/Wnd.h"

void ItemListControl::SetMultiSelect(bool on) {
    multi_ = on;
    // Leaving multiple selection keeps only the first selected index.
    if (!multi_ && selection_.size() > 1) selection_.resize(1);
    ItemsChanged();
}

void ItemListControl::SetItems(std::vector<Item> items) {
    items_ = std::move(items);
    selection_.clear();
    editRequest_ = -1;
    ++selectionRevision_;
    ItemsChanged();
}

void ItemListControl::Select(int index) {
    selection_.clear();
    if (Valid(index)) selection_.push_back(index);
    ++selectionRevision_;
    Invalidate();
}

void ItemListControl::EditItem(int index) {
    if (!Valid(index)) return;
    editRequest_ = index;
    ++selectionRevision_;
    Invalidate();
}

void ItemListControl::UserSelect(std::vector<int> indexes) {
    std::vector<int> valid;
    for (int i : indexes)
        if (Valid(i) && std::find(valid.begin(), valid.end(), i) == valid.end()) valid.push_back(i);
    std::sort(valid.begin(), valid.end());
    if (!multi_ && valid.size() > 1) valid.resize(1);
    if (valid == selection_) return;
    selection_ = valid;
    Fire(DISPID_ITEMLIST_EVENT_SELCHANGED);
}

void ItemListControl::UserOpen(int index) {
    if (Valid(index)) Fire(DISPID_ITEMLIST_EVENT_OPEN, {CComVariant(LONG(index))});
}

void ItemListControl::UserEdited(int index, const std::string& text) {
    editRequest_ = -1;
    if (!Valid(index)) return;
    // The text is stored before the event, so its handler already reads the new text.
    items_[std::size_t(index)].text = text;
    Fire(DISPID_ITEMLIST_EVENT_EDITED, {CComVariant(LONG(index)), CComVariant(text)});
}

void ItemListControl::UserEditCancelled(int index) {
    editRequest_ = -1;
    if (Valid(index)) Fire(DISPID_ITEMLIST_EVENT_EDITCANCELLED, {CComVariant(LONG(index))});
}

ItemListControl* ItemListOf(CWnd* window) {
    if (!window) return nullptr;
    CComQIPtr<IItemListCtrl> list(window->GetControlUnknown());
    return list ? static_cast<ItemListControl*>(list.p) : nullptr;
}
