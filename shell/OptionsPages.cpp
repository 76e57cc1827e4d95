/*
 * Implements the options sheet's three own pages and the store they go through. Each page copies
 * its settings from a COptionsStore in its constructor and puts them into its controls in
 * OnInitDialog. OnKillActive validates the fields and copies them back, and OnOK writes them to
 * the store. The program's store maps to the application profile, the temporary-folder functions
 * and the main frame. RunOptionsSheet builds the four pages on the stack around one modal sheet.
 */
#include "shell/OptionsPages.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cd/FreeDBPage.h"
#include "common/PluginTail.h"
#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "platform/ui/App.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"
#include "shell/MainFrame.h"
#include "shell/SonavelleApp.h"

namespace {

constexpr UINT IDS_OPTIONS = 326;
constexpr UINT IDS_TEMP_FOLDER_UNUSABLE = 24800;

bool HasWindow(const CWnd& wnd) { return wnd.GetSafeHwnd() != nullptr; }

// Collapses the button state to 0 or 1, so an indeterminate box counts as unchecked.
int Checked(const CDialog& page, int id) { return page.IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; }

void Check(CDialog& page, int id, int on) { page.CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// The message comes first, then focus moves to the offending field so the user can correct it
// there.
void RefuseField(CDialog& page, int id, UINT message, const std::string& text) {
    AfxMessageBoxFormatted(message, text, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* field = page.GetDlgItem(id)) field->SetFocus();
}

// A whole number as the field exchange reads one into an int.
bool ParseWhole(const std::string& text, long& value) {
    const std::optional<long> v = win::ParseTypedInteger(text);
    // Rejecting values outside the int range keeps the later int casts exact; for example,
    // "3000000000" fails here instead of wrapping.
    if (!v || *v < INT_MIN || *v > INT_MAX) return false;
    value = *v;
    return true;
}

// The folder exists afterwards and we may write into it.
bool UsableFolder(const std::string& folder) {
    std::error_code ec;
    // Errors land in ec and are ignored; only the directory test and access() for write and search
    // permission decide the result.
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

// ---- the program's store ------------------------------------------------------------

int COptionsStore::GetInt(const std::string& section, const std::string& entry, int defaultValue) {
    CWinApp* app = AfxGetApp();
    // Without an application object the caller's default is returned.
    return app ? int(app->GetProfileInt(section, entry, defaultValue)) : defaultValue;
}

void COptionsStore::WriteInt(const std::string& section, const std::string& entry, int value) {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(section, entry, value);
}

std::string COptionsStore::GetTemporaryFolder() { return ::GetTemporaryFolder(); }

void COptionsStore::SetTemporaryFolder(const std::string& folder) { ::SetTemporaryFolder(folder); }

void COptionsStore::ResetWarnings() {
    CRegistry key;
    // With no Warnings key, nothing happens; only values that already exist are reset to 0.
    if (key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Warnings", false) != ERROR_SUCCESS) return;
    std::vector<std::string> names;
    key.EnumValueNames(names);
    for (const std::string& name : names) key.SetDword(name, 0);
}

void COptionsStore::SetOwnLook(bool own) {
    // Does nothing when the main window is not a CMainFrame.
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) frame->SetLook(own ? FrameLook::Own : FrameLook::Light);
}

void COptionsStore::RefreshViews() { UpdateAllDocuments(); }

COptionsStore& ProgramOptionsStore() {
    // One shared store, used as the default argument of every page constructor.
    static COptionsStore store;
    return store;
}

// ---- editor -------------------------------------------------------------------------

CEditorPage::CEditorPage(COptionsStore& store) : CPropertyPage(IDD), store_(store) {
    m_bDragAndDrop = store_.GetInt("General", "EnableDragAndDrop", 1);
    m_bChannelSelection = store_.GetInt("General", "AllowChannelSelection", 1);
    m_bPlayFromCursor = store_.GetInt("General", "PlayFromCursor", 0);
    m_bNoiseHelp = store_.GetInt("General", "ShowNoiseAnalysisDialog", 1);
    m_bStartCheck = store_.GetInt("Updates", "StartCheck", 1);
    m_bStartDialog = store_.GetInt("General", "EnableStartupDialog", 1);
    // Clamped so that even an out-of-range stored value shows a number the page's own check will
    // accept.
    m_nPluginTail = std::clamp(store_.GetInt(kPluginTailSection, kPluginTailEntry, kPluginTailDefaultSeconds),
                               kPluginTailMinSeconds, kPluginTailMaxSeconds);
    // Each check box's command marks the page modified, as does editing the tail field.
    for (int id : {kDragAndDrop, kChannelSelection, kNoiseHelp, kShowAllNotices, kStartCheck, kStartDialog, kPlayFromCursor})
        AddCommand(UINT(id), UINT(id), [this](UINT) { OnChanged(); });
    ON_EN_CHANGE(kPluginTail, OnChanged);
}

bool CEditorPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    Check(*this, kDragAndDrop, m_bDragAndDrop);
    Check(*this, kChannelSelection, m_bChannelSelection);
    Check(*this, kPlayFromCursor, m_bPlayFromCursor);
    Check(*this, kNoiseHelp, m_bNoiseHelp);
    Check(*this, kShowAllNotices, m_bShowAllNotices);
    Check(*this, kStartCheck, m_bStartCheck);
    Check(*this, kStartDialog, m_bStartDialog);
    SetDlgItemText(kPluginTail, std::to_string(m_nPluginTail));
    // Filling the edit field above can raise its change notification, which marks the page
    // modified; this call clears that so the page starts unmodified.
    SetModified(false);
    return true;
}

bool CEditorPage::Take() {
    // With no window the page was never shown, so the constructor's values stay in place.
    if (!HasWindow(*this)) return true;
    long seconds = 0;
    // On a failed check the method returns before copying anything, so the check boxes also keep
    // their earlier values.
    if (!ParseWhole(GetDlgItemText(kPluginTail), seconds)) {
        RefuseField(*this, kPluginTail, AFX_IDP_PARSE_INT, LoadResString(AFX_IDP_PARSE_INT));
        return false;
    }
    if (seconds < kPluginTailMinSeconds || seconds > kPluginTailMaxSeconds) {
        // The range message gets the minimum and maximum as its two percent arguments.
        RefuseField(*this, kPluginTail, AFX_IDP_PARSE_INT_RANGE,
                    FormatPercentArgs(LoadResString(AFX_IDP_PARSE_INT_RANGE),
                                      {std::to_string(kPluginTailMinSeconds), std::to_string(kPluginTailMaxSeconds)}));
        return false;
    }
    m_nPluginTail = int(seconds);
    m_bDragAndDrop = Checked(*this, kDragAndDrop);
    m_bChannelSelection = Checked(*this, kChannelSelection);
    m_bPlayFromCursor = Checked(*this, kPlayFromCursor);
    m_bNoiseHelp = Checked(*this, kNoiseHelp);
    m_bShowAllNotices = Checked(*this, kShowAllNotices);
    m_bStartCheck = Checked(*this, kStartCheck);
    m_bStartDialog = Checked(*this, kStartDialog);
    return true;
}

bool CEditorPage::OnKillActive() { return Take(); }

// Take's result is not checked here; a refused tail field leaves m_nPluginTail at its last
// accepted value.
void CEditorPage::OnOK() {
    Take();
    store_.WriteInt("General", "AllowChannelSelection", m_bChannelSelection);
    store_.WriteInt("General", "ShowNoiseAnalysisDialog", m_bNoiseHelp);
    store_.WriteInt("General", "EnableStartupDialog", m_bStartDialog);
    store_.WriteInt("General", "EnableDragAndDrop", m_bDragAndDrop);
    store_.WriteInt("Updates", "StartCheck", m_bStartCheck);
    store_.WriteInt("General", "PlayFromCursor", m_bPlayFromCursor);
    store_.WriteInt(kPluginTailSection, kPluginTailEntry, m_nPluginTail);
    // The box starts unticked on every construction and is never stored, so the reset happens only
    // when it is ticked on this visit.
    if (m_bShowAllNotices) store_.ResetWarnings();
}

// ---- view ---------------------------------------------------------------------------

CViewPage::CViewPage(COptionsStore& store) : CPropertyPage(IDD), store_(store) {
    m_bUseSkin = store_.GetInt("General", "UseSkin", 1);
    m_bDbAxis = store_.GetInt("General", "DBVerticalAxis", 1);
    m_bSelectionGrid = store_.GetInt("General", "ShowSelectionGrid", 0);
    m_nLineCount = store_.GetInt("General", "GridLineCount", 4);
    m_nScrollMode = store_.GetInt("General", "PlaybackScrollMode", 2);
    for (int id : {kUseSkin, kDbAxis, kSelectionGrid}) AddCommand(UINT(id), UINT(id), [this](UINT) { OnChanged(); });
    ON_EN_CHANGE(kLineCount, OnChanged);
    ON_CBN_SELCHANGE(kScrollMode, OnChanged);
}

bool CViewPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    Check(*this, kUseSkin, m_bUseSkin);
    Check(*this, kDbAxis, m_bDbAxis);
    Check(*this, kSelectionGrid, m_bSelectionGrid);
    SetDlgItemText(kLineCount, std::to_string(m_nLineCount));
    // The stored scroll mode is used directly as the combo box index.
    if (CWnd* mode = GetDlgItem(kScrollMode)) mode->SetCurSel(m_nScrollMode);
    SetModified(false);
    return true;
}

bool CViewPage::OnKillActive() {
    if (!HasWindow(*this)) return true;
    long lines = 0;
    if (!ParseWhole(GetDlgItemText(kLineCount), lines)) {
        RefuseField(*this, kLineCount, AFX_IDP_PARSE_INT, LoadResString(AFX_IDP_PARSE_INT));
        return false;
    }
    if (lines < kMinLines || lines > kMaxLines) {
        RefuseField(*this, kLineCount, AFX_IDP_PARSE_INT_RANGE,
                    FormatPercentArgs(LoadResString(AFX_IDP_PARSE_INT_RANGE),
                                      {std::to_string(kMinLines), std::to_string(kMaxLines)}));
        return false;
    }
    m_nLineCount = int(lines);
    m_bUseSkin = Checked(*this, kUseSkin);
    m_bDbAxis = Checked(*this, kDbAxis);
    m_bSelectionGrid = Checked(*this, kSelectionGrid);
    // A selection below 0 means nothing is selected, and the previous mode is kept.
    if (CWnd* mode = GetDlgItem(kScrollMode); mode && mode->GetCurSel() >= 0) m_nScrollMode = mode->GetCurSel();
    return true;
}

void CViewPage::OnOK() {
    // Read before writing, so the frame's look changes only when the setting actually flips; for
    // example, stored 1 and new 0 calls SetOwnLook(false).
    const int wasSkin = store_.GetInt("General", "UseSkin", 1);
    store_.WriteInt("General", "DBVerticalAxis", m_bDbAxis);
    store_.WriteInt("General", "UseSkin", m_bUseSkin);
    store_.WriteInt("General", "ShowSelectionGrid", m_bSelectionGrid);
    store_.WriteInt("General", "GridLineCount", m_nLineCount);
    store_.WriteInt("General", "PlaybackScrollMode", m_nScrollMode);
    if ((wasSkin != 0) != (m_bUseSkin != 0)) store_.SetOwnLook(m_bUseSkin != 0);
    store_.RefreshViews();
}

// ---- folders ------------------------------------------------------------------------

CDirectoriesPage::CDirectoriesPage(COptionsStore& store) : CPropertyPage(IDD), store_(store) {
    m_strFolder = store_.GetTemporaryFolder();
    ON_EN_CHANGE(kFolder, OnChanged);
    ON_BN_CLICKED(kBrowse, OnBrowse);
}

bool CDirectoriesPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetDlgItemText(kFolder, m_strFolder);
    SetModified(false);
    return true;
}

void CDirectoriesPage::OnBrowse() {
    CFolderDialog dialog(GetDlgItemText(kFolder));
    if (dialog.DoModal() != IDOK) return;
    m_strFolder = dialog.GetFolderPath();
    SetDlgItemText(kFolder, m_strFolder);
    SetModified(true);
}

bool CDirectoriesPage::OnKillActive() {
    if (!HasWindow(*this)) return true;
    std::string folder = GetDlgItemText(kFolder);
    // A text of only blanks or tabs stands for the system temporary path, which is then checked
    // and kept like any other folder.
    if (folder.find_first_not_of(" \t") == std::string::npos) folder = win::GetTempPath();
    // UsableFolder creates the folder if it is missing, even when the check then fails.
    if (!UsableFolder(folder)) {
        RefuseField(*this, kFolder, IDS_TEMP_FOLDER_UNUSABLE, AfxFormatString1(IDS_TEMP_FOLDER_UNUSABLE, folder));
        return false;
    }
    m_strFolder = folder;
    return true;
}

// Stores the folder last accepted by OnKillActive, or the constructor's value if the page was
// never shown.
void CDirectoriesPage::OnOK() { store_.SetTemporaryFolder(m_strFolder); }

// ---- the sheet ----------------------------------------------------------------------

void RunOptionsSheet(CWnd* parent, COptionsStore& store) {
    // The pages are locals and must outlive DoModal, which returns only after the sheet closes.
    CPropertySheet sheet(IDS_OPTIONS, parent);
    CEditorPage editor(store);
    CViewPage view(store);
    CDirectoriesPage folders(store);
    CFreeDBPage cddb;
    sheet.AddPage(&editor);
    sheet.AddPage(&view);
    sheet.AddPage(&folders);
    sheet.AddPage(&cddb);
    sheet.DoModal();
    // The refresh runs under a wait cursor whatever result the sheet returned, OK and Cancel
    // alike.
    CWaitCursor wait;
    store.RefreshViews();
}
