// CComboBoxEx: a drop-down list whose entries each have a small icon and an indentation
// (the extended combo box), in place of the common control. The object holds the
// entries and the selection; the windowing layer's peer (IComboBoxExPeer) shows them and
// reports the user's choice, which reaches OnSelChange.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ListCtrl.h"

struct ComboExItem {
    std::string text;
    ListIcon icon = ListIcon::None;
    int indent = 0;  // in steps of 10 pixels
};

class IComboBoxExPeer {
public:
    virtual ~IComboBoxExPeer() = default;
    virtual void ComboSetItems(const std::vector<ComboExItem>& items) = 0;
    virtual void ComboSetSelection(int index) = 0;
};

class CComboBoxEx : public CWnd {
public:
    bool Create(DWORD style, const RECT& rect, CWnd* parent, int id);
    void ResetContent();
    int InsertItem(int index, const ComboExItem& item);  // at the end when beyond
    int GetCount() const { return int(items_.size()); }
    const ComboExItem& GetItem(int index) const { return items_[std::size_t(index)]; }
    int GetCurSel() const { return selection_; }
    void SetCurSel(int index);

    // The user chose entry `index` (the peer, and tests acting as the user).
    void PeerSelChanged(int index);

protected:
    // The base tells the parent (WM_COMMAND with CBN_SELCHANGE).
    virtual void OnSelChange();

private:
    IComboBoxExPeer* ComboPeer() const { return dynamic_cast<IComboBoxExPeer*>(GetPeer()); }
    std::vector<ComboExItem> items_;
    int selection_ = -1;
};
