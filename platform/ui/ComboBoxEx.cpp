/*
 * Keeps the entries and the selection in the object and mirrors each change to the peer when one
 * exists; the user's choice comes back through PeerSelChanged.
 */
#include "platform/ui/ComboBoxEx.h"

#include <algorithm>

#include "platform/ui/UiHost.h"

bool CComboBoxEx::Create(DWORD style, const RECT& rect, CWnd* parent, int id) {
    WindowCreate params;
    params.kind = WindowKind::ComboBoxEx;
    params.parent = parent;
    params.rect = rect;
    params.id = id;
    params.style = style;
    return GetUiHost().CreateWindowPeer(*this, params);
}

void CComboBoxEx::ResetContent() {
    items_.clear();
    selection_ = -1;
    if (IComboBoxExPeer* p = ComboPeer()) p->ComboSetItems(items_);
}

int CComboBoxEx::InsertItem(int index, const ComboExItem& item) {
    // An index of -5 inserts at 0; an index of 99 with 3 entries inserts at 3.
    index = std::clamp(index, 0, GetCount());
    items_.insert(items_.begin() + index, item);
    // The selection keeps pointing at its entry: with selection 2, an insert at 1 moves it to 3.
    if (selection_ >= index) ++selection_;
    if (IComboBoxExPeer* p = ComboPeer()) {
        p->ComboSetItems(items_);
        p->ComboSetSelection(selection_);
    }
    return index;
}

void CComboBoxEx::SetCurSel(int index) {
    // Any index outside the entries clears the selection to -1.
    selection_ = index >= 0 && index < GetCount() ? index : -1;
    if (IComboBoxExPeer* p = ComboPeer()) p->ComboSetSelection(selection_);
}

void CComboBoxEx::PeerSelChanged(int index) {
    // Out-of-range reports are dropped without notifying the parent.
    if (index < 0 || index >= GetCount()) return;
    selection_ = index;
    OnSelChange();
}

void CComboBoxEx::OnSelChange() {
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE), 0);
}
