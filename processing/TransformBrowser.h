// The effect browser: a tree of folders (the built-in effects by category, and the DirectX
// and VST plug-ins as their scanners listed them under "Plug Ins") and the effects of the
// chosen folder. After OK the caller reads the chosen effect's id: a class identifier in
// brace form or the path of a VST library.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/BaseDialog.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/TreeCtrl.h"

class CTransformBrowser : public CBaseDialog {
public:
    enum : int { IDD = 238, kTree = 1137, kList = 1138 };
    enum : UINT { IDS_INTERNAL = 201, IDS_DIRECTX = 202, IDS_EFFECTS = 203, IDS_VOLUME = 204, IDS_ENHANCE = 205,
                  IDS_VST = 270 };

    struct BuiltIn {
        int category;  // 1 volume, 2 effects, 3 enhancement
        CLSID clsid;
    };
    // The built-in effects in the order the lists show them.
    static const std::vector<BuiltIn>& BuiltInTable();

    explicit CTransformBrowser(CWnd* parent = nullptr);
    bool OnInitDialog() override;

    // The name an effect gives itself; "" when it cannot be made (a DirectX filter is no
    // engine effect and has no name here).
    static std::string GetTransformName(const std::string& id);
    // Category string → number: 204 → 1, 203 → 2, 205 → 3, anything else −1.
    static int GetCategory(const std::string& text);

    const std::string& GetSelectedId() const { return m_strSelectedId; }
    const std::string& GetSelectedName() const { return m_strSelectedName; }
    const std::string& GetFolderPath() const { return m_strFolderPath; }
    CTreeCtrl& Tree() { return m_tree; }
    CListCtrl& List() { return m_list; }

private:
    void FillFolders(const std::string& keyPath, HTREEITEM parent);
    void SetSelection(const std::string& id);
    void OnFolderChanged(HTREEITEM item);
    void OnEffectChanged();
    void OnEffectDblClk();
    LRESULT OnNotify(WPARAM, LPARAM lParam);
    // The ids of the listed effects, in list order (what the list was filled from).
    std::vector<std::string> FolderIds(std::vector<std::string>* names) const;
    void PlaceOver(CWnd& control, int placeholderId);

    CTreeCtrl m_tree;
    CListCtrl m_list;
    std::string m_strFolderPath;
    std::string m_strSelectedId;
    std::string m_strSelectedName;
};
