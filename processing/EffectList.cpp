/*
 * Shows a transform chain as top-level tree items with check boxes, copies the boxes back into the
 * chain's enabled flags, and tracks a drag from one item onto another by position. Positions come
 * from walking siblings from the root item, so lookups take linear time and child items are never
 * counted. OnBeginDrag, OnDragOver and OnEndDrag share dragSource_ and dropTarget_ and are
 * expected in that order.
 */
#include "processing/EffectList.h"

#include "processing/TransformChain.h"

int CEffectList::GetItemIndex(HTREEITEM item) const {
    int index = 0;
    for (HTREEITEM at = GetRootItem(); at; at = GetNextSiblingItem(at), ++index)
        if (at == item) return index;
    return -1;
}

int CEffectList::GetSelectedIndex() const { return GetItemIndex(GetSelectedItem()); }

HTREEITEM CEffectList::GetItemAt(int index) const {
    if (index < 0) return nullptr;
    HTREEITEM at = GetRootItem();
    for (; at && index > 0; --index) at = GetNextSiblingItem(at);
    return at;
}

void CEffectList::ShowChain(const CTransformChain& chain) {
    DeleteAllItems();
    for (std::size_t i = 0; i < chain.GetCount(); ++i) {
        const CTransformInfo* record = chain.GetAt(i);
        // The list is rebuilt from scratch, so item n always stands for the chain's n-th record.
        SetCheck(InsertItem(record->GetName(), -1, -1), record->m_nEnabled != 0);
    }
}

bool CEffectList::ReadChecks(CTransformChain& chain) const {
    bool changed = false;
    std::size_t i = 0;
    // Items and records are paired by position and the walk stops at the shorter of the two.
    for (HTREEITEM item = GetRootItem(); item && i < chain.GetCount(); item = GetNextSiblingItem(item), ++i) {
        CTransformInfo* record = chain.GetAt(i);
        const int checked = GetCheck(item) ? 1 : 0;
        if (checked == record->m_nEnabled) continue;
        record->m_nEnabled = checked;
        changed = true;
    }
    return changed;
}

bool CEffectList::OnBeginDrag(HTREEITEM item) {
    dragSource_ = GetItemIndex(item);
    dropTarget_ = -1;
    return true;
}

void CEffectList::OnDragOver(HTREEITEM item) {
    // Over empty space the last item stays the target.
    if (!item) return;
    for (HTREEITEM at = GetRootItem(); at; at = GetNextSiblingItem(at))
        SetItemState(at, at == item ? TVIS_DROPHILITED : 0, TVIS_DROPHILITED);
    // Only a top-level item can become the target; hovering over a child leaves the previous
    // target in place.
    if (const int index = GetItemIndex(item); index >= 0) dropTarget_ = index;
}

void CEffectList::OnEndDrag() {
    for (HTREEITEM at = GetRootItem(); at; at = GetNextSiblingItem(at)) SetItemState(at, 0, TVIS_DROPHILITED);
    // Nothing is sent unless both ends are known; source 2 and target 5 give lParam 2 × 65535 + 5
    // = 131075.
    if (dropTarget_ >= 0 && dragSource_ >= 0)
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_USER, kDropNotify, LPARAM(dragSource_) * kDropFactor + dropTarget_);
    dragSource_ = dropTarget_ = -1;
}
