// CEffectList: the tree of a chain's effects, one top-level item per effect, with check
// boxes; the user drags an effect onto another, and the parent learns where it went.
// The effect-chain pane, the session's track properties and the batch wizard use it.
#pragma once

#include "platform/ui/TreeCtrl.h"

class CTransformChain;

class CEffectList : public CTreeCtrl {
public:
    // Sent to the parent after a drop on an item: WM_USER, wParam kDropNotify,
    // lParam = source × kDropFactor + target (positions among the top-level items).
    static constexpr WPARAM kDropNotify = 100;
    static constexpr LPARAM kDropFactor = 65535;

    // The position of the selected item, −1 when none.
    int GetSelectedIndex() const;
    // The position of a top-level item, −1 for any other.
    int GetItemIndex(HTREEITEM item) const;
    // The top-level item at a position, or null.
    HTREEITEM GetItemAt(int index) const;
    int GetDropTarget() const { return dropTarget_; }

    // One item per effect of the chain, in order, its box ticked when the effect is enabled.
    void ShowChain(const CTransformChain& chain);
    // Each effect's enabled flag from its item's box (the n-th item for the n-th effect,
    // counted from the first item, not the first visible one); true when one changed.
    bool ReadChecks(CTransformChain& chain) const;

protected:
    bool OnBeginDrag(HTREEITEM item) override;
    void OnDragOver(HTREEITEM item) override;
    void OnEndDrag() override;

private:
    int dragSource_ = -1;
    int dropTarget_ = -1;
};
