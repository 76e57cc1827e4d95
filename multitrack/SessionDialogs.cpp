/*
 * Implements the session settings, track rename and clip properties dialogs. Each one copies its
 * public members into the controls when it opens and copies the controls back on OK, so callers
 * set the members before DoModal and read them afterwards. The settings dialog checks the typed
 * numbers in TakeFields before any member changes. For a new session it also creates the session
 * folder from the chosen folder and the name. Browse buttons take the fields out first and put
 * them back after the picker closes, so typed text is not lost.
 */
#include "multitrack/SessionDialogs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "multitrack/MultitrackIds.h"
#include "multitrack/SessionValues.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"

namespace fs = std::filesystem;

namespace sessiondlg {
// Rejecting separators and the dot names keeps folder + "/" + name one level inside the chosen
// folder; e.g. "Take 1" passes, while "../x" and "a/b" fail.
bool IsFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}
}  // namespace sessiondlg

namespace {
// Returns false and leaves *out untouched when the text is not a number; range and whole-number
// checks are left to the caller.
bool ParseWhole(const std::string& text, double* out) {
    const std::optional<double> v = win::ParseTypedNumber(text);
    if (v) *out = *v;
    return v.has_value();
}

std::string TempoText(float tempo) {
    char buffer[32];
    // %g keeps at most six significant digits and drops trailing zeros, so 120.0f shows as "120"
    // and 97.5f as "97.5".
    std::snprintf(buffer, sizeof buffer, "%g", double(tempo));
    return buffer;
}

void Select(CWnd* list, int index) {
    // An index of −1 clears the selection; a missing control is skipped.
    if (list) list->SetCurSel(index);
}
}  // namespace

// ---- session settings -----------------------------------------------------------------

CSessionSettingsDlg::CSessionSettingsDlg(UINT templateId, CWnd* parent) : CBaseDialog(templateId, parent) {
    m_strFolder = GetDocumentsFolder();
    // These message-map entries route edits of the name field and clicks on Browse to their
    // handlers.
    ON_EN_CHANGE(kName, OnNameChanged);
    ON_BN_CLICKED(kBrowse, OnBrowse);
}

// One class serves both templates; only the properties template skips folder checking and creation
// in OnOK.
bool CSessionSettingsDlg::IsProperties() const { return GetTemplateId() == mtids::IDD_SESSION_PROPERTIES; }

bool CSessionSettingsDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    PutFields();
    // OK starts disabled for an empty name, and OnNameChanged keeps it in step with the name
    // field.
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(!m_strName.empty());
    // Bit depth maps to list position as bits ÷ 8 − 1, so 16 bits selects entry 1; OnOK inverts
    // this as position × 8 + 8.
    Select(GetDlgItem(kBits), m_nBits / 8 - 1);
    if (CWnd* channels = GetDlgItem(kChannels)) {
        // Only mono and stereo are offered; a session of more channels shows none chosen.
        std::vector<std::string> kept;
        for (int i = 0; i < 2 && i < channels->GetCount(); ++i) kept.push_back(channels->GetLBText(i));
        channels->ResetContent();
        for (const std::string& text : kept) channels->AddString(text);
        // With two entries left, OnOK's kChannelCounts lookup can only give 1 or 2; a −1 selection
        // leaves m_nChannels as it was.
        channels->SetCurSel(m_nChannels == 1 ? 0 : m_nChannels == 2 ? 1 : -1);
    }
    Select(GetDlgItem(kRecordChannels), m_nRecordChannels - 1);
    // Beat unit to position: 2→0, 8→2, 16→3, anything else →1 (4); OnOK turns position p back into
    // 2 << p, e.g. 3 → 16.
    Select(GetDlgItem(kBeatUnit), m_nBeatUnit == 2 ? 0 : m_nBeatUnit == 8 ? 2 : m_nBeatUnit == 16 ? 3 : 1);
    CFont* heading = GetHeadingFont();
    for (int id : kHeadings)
        if (CWnd* label = GetDlgItem(id)) label->SetFont(heading);
    return true;
}

void CSessionSettingsDlg::PutFields() {
    SetDlgItemText(kName, m_strName);
    SetDlgItemText(kFolder, m_strFolder);
    SetDlgItemText(kRate, std::to_string(m_nSampleRate));
    SetDlgItemText(kBeats, std::to_string(m_nBeatsPerBar));
    SetDlgItemText(kTempo, TempoText(m_fTempo));
}

bool CSessionSettingsDlg::TakeFields() {
    double rate = 0, beats = 0, tempo = 0;
    const std::pair<int, double*> numbers[] = {{kRate, &rate}, {kBeats, &beats}, {kTempo, &tempo}};
    // Each number must parse, be above zero and fit an int32; rate and beats must also be whole,
    // so "44100.5" fails while a tempo of "97.5" passes.
    for (auto [id, value] : numbers) {
        // The tempo is kept as a float: one too small for it would be saved as 0, which
        // no session file may hold.
        if (!ParseWhole(GetDlgItemText(id), value) || *value <= 0 || *value > 2147483647.0 ||
            (id != kTempo && *value != std::floor(*value)) || (id == kTempo && !(float(*value) > 0.0f))) {
            // The first failing field ends the check, so only one message is shown and focus lands
            // on that field.
            const UINT message = id == kTempo ? AFX_IDP_PARSE_REAL : AFX_IDP_PARSE_INT;
            GetAudioDocHost().ShowMessageText(message, LoadResString(message), MB_OK | MB_ICONEXCLAMATION);
            if (CWnd* field = GetDlgItem(id)) field->SetFocus();
            return false;
        }
    }
    // The range check runs only after all three numbers parsed; e.g. a rate of 500 fails here,
    // with the 1000 and 768000 limits in the message.
    if (rate < sessionvalues::kMinSessionRate || rate > sessionvalues::kMaxSessionRate) {
        const std::string text =
            FormatPercentArgs(LoadResString(AFX_IDP_PARSE_INT_RANGE), {std::to_string(sessionvalues::kMinSessionRate),
                                                                       std::to_string(sessionvalues::kMaxSessionRate)});
        GetAudioDocHost().ShowMessageText(AFX_IDP_PARSE_INT_RANGE, text, MB_OK | MB_ICONEXCLAMATION);
        if (CWnd* field = GetDlgItem(kRate)) field->SetFocus();
        return false;
    }
    // Members change only after every check has passed, so a rejected OK or Browse leaves them as
    // they were.
    m_strName = GetDlgItemText(kName);
    m_strFolder = GetDlgItemText(kFolder);
    m_nSampleRate = std::int32_t(rate);
    m_nBeatsPerBar = std::uint32_t(beats);
    m_fTempo = float(tempo);
    return true;
}

void CSessionSettingsDlg::OnNameChanged() {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(!GetDlgItemText(kName).empty());
}

void CSessionSettingsDlg::OnBrowse() {
    // Invalid numbers keep the folder picker closed; otherwise PutFields redraws every field from
    // the members, including the text just taken.
    if (!TakeFields()) return;
    CFolderDialog browser(m_strFolder);
    if (browser.DoModal() == IDOK) m_strFolder = browser.GetFolderPath();
    PutFields();
}

void CSessionSettingsDlg::OnOK() {
    if (!TakeFields()) return;
    CAudioDocHost& host = GetAudioDocHost();
    if (!IsProperties()) {
        std::error_code ec;
        // A folder that does not exist is reported, not created; only the session subfolder is
        // created below.
        if (!fs::is_directory(m_strFolder, ec)) {
            host.ShowMessageText(mtids::IDS_FOLDER_MISSING,
                                 FormatText(LoadResString(mtids::IDS_FOLDER_MISSING), {m_strFolder}), MB_OK);
            return;
        }
        std::string folder = m_strFolder;
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
        const std::string session = folder + "/" + m_strName;
        // A name that would leave the folder or name it again makes no session folder.
        if (!sessiondlg::IsFolderName(m_strName) ||
            (!fs::is_directory(session, ec) && !fs::create_directory(session, ec))) {
            host.ShowMessageText(mtids::IDS_FOLDER_NOT_CREATED,
                                 FormatText(LoadResString(mtids::IDS_FOLDER_NOT_CREATED), {session}), MB_OK);
            return;
        }
        // Only a new session sets m_strSessionFolder; the properties template leaves it as the
        // caller set it.
        m_strSessionFolder = session;
    }
    static constexpr std::int16_t kChannelCounts[] = {1, 2, 6, 8};
    // Each list is read only when it has a selection, so a −1 selection keeps the member's
    // previous value.
    if (CWnd* channels = GetDlgItem(kChannels); channels && channels->GetCurSel() >= 0 && channels->GetCurSel() < 4)
        m_nChannels = kChannelCounts[channels->GetCurSel()];
    if (CWnd* bits = GetDlgItem(kBits); bits && bits->GetCurSel() >= 0) m_nBits = std::int16_t(bits->GetCurSel() * 8 + 8);
    if (CWnd* record = GetDlgItem(kRecordChannels); record && record->GetCurSel() >= 0)
        m_nRecordChannels = record->GetCurSel() + 1;
    if (CWnd* unit = GetDlgItem(kBeatUnit); unit && unit->GetCurSel() >= 0) m_nBeatUnit = 2 << unit->GetCurSel();
    CBaseDialog::OnOK();
}

// ---- track name ----------------------------------------------------------------------

CRenameTrackDlg::CRenameTrackDlg() : CDialog(mtids::IDD_RENAME_TRACK) {}

bool CRenameTrackDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(kName, m_strName);
    return true;
}

void CRenameTrackDlg::OnOK() {
    // The name is taken without checks; an empty name is returned as it is.
    m_strName = GetDlgItemText(kName);
    CDialog::OnOK();
}

// ---- clip properties -----------------------------------------------------------------

CClipPropertiesDlg::CClipPropertiesDlg() : CBaseDialog(mtids::IDD_CLIP_PROPERTIES) { ON_BN_CLICKED(kBrowse, OnBrowse); }

bool CClipPropertiesDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(kTitle, m_strTitle);
    SetDlgItemText(kPath, m_strPath);
    return true;
}

void CClipPropertiesDlg::OnBrowse() {
    m_strTitle = GetDlgItemText(kTitle);
    m_strPath = GetDlgItemText(kPath);
    std::vector<std::string> chosen;
    // Only the first chosen file is used; a cancelled prompt leaves the path as typed.
    if (GetAudioDocHost().PromptForAudioFiles(chosen, std::string()) && !chosen.empty()) m_strPath = chosen.front();
    SetDlgItemText(kTitle, m_strTitle);
    SetDlgItemText(kPath, m_strPath);
}

void CClipPropertiesDlg::OnOK() {
    m_strTitle = GetDlgItemText(kTitle);
    m_strPath = GetDlgItemText(kPath);
    CBaseDialog::OnOK();
}
