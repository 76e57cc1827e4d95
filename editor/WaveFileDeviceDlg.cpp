/*
 * Lets the user name the WAV file of the file input or output device, either typed into the edit
 * field or picked with the program's open or save dialog, and saves it for that device in the
 * current user's product settings. The OK button is enabled only while the field holds text. OnOK
 * copies the field into m_strFileName, which GetFileName returns, and stores it before closing.
 */
#include "editor/WaveFileDeviceDlg.h"

#include <filesystem>

#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "services/ExFileDialog.h"

namespace {

constexpr UINT IDS_WAVE_FILTER = 20331;

// The input and output devices keep their file names under sibling keys, chosen by `input`.
std::string SettingsKey(bool input) {
    return std::string(kProductKey) + (input ? "\\Audio Drivers\\WaveFileInput" : "\\Audio Drivers\\WaveFile");
}

}  // namespace

CWaveFileDeviceDlg::CWaveFileDeviceDlg(bool input, std::string fileName, CWnd* parent)
    : CBaseDialog(IDD, parent), m_bInput(input), m_strFileName(std::move(fileName)) {
    AddCommand(kBrowse, kBrowse, [this](UINT) { OnBrowse(); });
    ON_EN_CHANGE(kFileName, OnNameChange);
}

bool CWaveFileDeviceDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(kFileName, m_strFileName);
    // An empty starting name leaves OK disabled until something is typed or browsed.
    OnNameChange();
    return true;
}

void CWaveFileDeviceDlg::OnNameChange() {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(!GetDlgItemText(kFileName).empty());
}

void CWaveFileDeviceDlg::OnBrowse() {
    const std::string current = GetDlgItemText(kFileName);
    // The dialogs open in the folder of the current name: "C:\rec\take.wav" gives "C:\rec", while
    // a bare "take.wav" has no parent, so no initial folder is set.
    const std::string folder = current.empty() ? std::string() : std::filesystem::path(current).parent_path().string();
    const std::string filter = LoadResString(IDS_WAVE_FILTER);
    std::string chosen;
    if (m_bInput) {
        CExOpenDialog dialog(CExFileDialog::OFN_FILEMUSTEXIST | CExFileDialog::OFN_HIDEREADONLY, filter, nullptr, this);
        if (!folder.empty()) dialog.SetInitialDir(folder);
        if (dialog.DoModal() != IDOK) return;
        chosen = dialog.GetPathName();
    } else {
        CExSaveDialog dialog(std::filesystem::path(current).filename().string(), "wav", filter, this);
        if (!folder.empty()) dialog.SetInitialDir(folder);
        if (dialog.DoModal() != IDOK) return;
        chosen = dialog.GetPathWithExtension();
    }
    if (chosen.empty()) return;
    SetDlgItemText(kFileName, chosen);
    OnNameChange();
}

void CWaveFileDeviceDlg::OnOK() {
    const std::string name = GetDlgItemText(kFileName);
    if (name.empty()) return;
    m_strFileName = name;
    StoreFileName(m_bInput, m_strFileName);
    EndDialog(IDOK);
}

bool CWaveFileDeviceDlg::StoreFileName(bool input, const std::string& path) {
    CRegistry key;
    // Returns false and writes nothing when the key cannot be opened; OnOK closes the dialog
    // either way.
    if (key.Open(HKEY_CURRENT_USER, SettingsKey(input), false) != ERROR_SUCCESS) return false;
    key.SetString("FileName", path);
    return true;
}
