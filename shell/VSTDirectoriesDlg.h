// The folders searched for VST plug-ins: the user's list, or the machine's while the user
// has none; OK rewrites the user's list as "Folder1" … "FolderN".
#pragma once

#include <string>
#include <vector>

#include "platform/ui/BaseDialog.h"
#include "services/FolderDialog.h"

class CVSTDirectoriesDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 113;
    static constexpr int kListPlace = 1015;

    explicit CVSTDirectoriesDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    // The folders as the registry lists them (the user's, else the machine's).
    static std::vector<std::string> ReadFolders();
    CDirEditListBox& List() { return m_list; }

private:
    CDirEditListBox m_list;
};
