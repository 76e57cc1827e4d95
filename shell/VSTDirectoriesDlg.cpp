/*
 * Edits the VST folder list kept under the product key's "VST Directories" registry subkey.
 * ReadFolders tries the user's key first and falls back to the machine's only when the user's
 * yields no strings; OnOK empties the user's key and writes the list's non-empty rows back as
 * numbered values inside one registry batch.
 */
#include "shell/VSTDirectoriesDlg.h"

#include "common/Registry.h"
#include "common/engine/ProductKey.h"

namespace {

std::string FoldersKey() { return std::string(kProductKey) + "\\VST Directories"; }

}  // namespace

CVSTDirectoriesDlg::CVSTDirectoriesDlg(CWnd* parent) : CBaseDialog(IDD, parent) {}

std::vector<std::string> CVSTDirectoriesDlg::ReadFolders() {
    std::vector<std::string> folders, names;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        CRegistry key;
        if (key.Open(root, FoldersKey(), true) == 0) key.EnumStringValues(folders, names);
        if (!folders.empty()) break;
    }
    return folders;
}

bool CVSTDirectoriesDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (!m_list.Create(this, kListPlace)) return true;
    m_list.SetStandardButtons();
    m_list.EnableBrowseButton();
    for (const std::string& folder : ReadFolders()) m_list.AddItem(folder);
    return true;
}

void CVSTDirectoriesDlg::OnOK() {
    // The old list and the new one in one write: a crash never leaves it empty.
    RegWriteBatch batch;
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, FoldersKey(), false) == 0) {
        std::vector<std::string> data, names;
        key.EnumStringValues(data, names);
        for (const std::string& name : names) key.DeleteValue(name);
        // Numbering counts only the rows written, so rows "a", "", "b" become Folder1 and Folder2
        // with no gap.
        int number = 1;
        for (int i = 0; i < m_list.GetCount(); ++i) {
            const std::string folder = m_list.GetItemText(i);
            // A row added and left empty is no folder.
            if (!folder.empty()) key.SetString("Folder" + std::to_string(number++), folder);
        }
    }
    key.Close();
    batch.Commit();
    CBaseDialog::OnOK();
}
