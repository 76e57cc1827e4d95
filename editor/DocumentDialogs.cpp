/*
 * Implements the parameter dialogs and property pages declared with it. Small helpers turn
 * edit-field text into numbers, show the framework's parse or range message and put the focus back
 * on the field in question. Each OnOK or OnKillActive validates the fields into locals before
 * copying any into the members. Without a window those handlers skip the exchange and keep the
 * members as they were. The track-splitting dialog loads its settings from the profile in its
 * constructor and writes them back on OK. In the regions dialog, the chosen file type creates the
 * export filter that decides whether the options button is enabled.
 */
#include "editor/DocumentDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/Id3Genres.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"
#include "services/FilterRegistry.h"

namespace {

// Lets OnOK and OnKillActive run without a window; they then work on the members alone.
bool HasWindow(const CWnd& wnd) { return wnd.GetSafeHwnd() != nullptr; }

std::optional<double> ParseReal(const std::string& text) { return win::ParseTypedNumber(text); }

// The fields hold an int.
std::optional<long> ParseInt(const std::string& text) {
    const std::optional<long> v = win::ParseTypedInteger(text);
    // The parsed value may be wider than an int, so anything outside the 32-bit range is refused
    // before TakeInt narrows it; "3000000000" gives nothing.
    return v && *v >= INT32_MIN && *v <= INT32_MAX ? v : std::nullopt;
}

// As the framework's float exchange shows a value: six significant digits.
std::string FormatReal(double value) {
    char text[64];
    // Six significant digits: 0.5 gives "0.5", 1234567 gives "1.23457e+06".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The framework's message for a field that is not acceptable; the field gets the focus.
void RejectField(CDialog& dialog, int id, UINT message, const std::vector<std::string>& args = {}) {
    // With arguments, they fill the placeholders of the resource text in order, such as the low
    // and high bounds of a range message.
    const std::string text = args.empty() ? LoadResString(message) : FormatPercentArgs(LoadResString(message), args);
    GetAudioDocHost().ShowMessageText(message, text, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* field = dialog.GetDlgItem(id)) field->SetFocus();
}

bool TakeReal(CDialog& dialog, int id, float& value) {
    const std::optional<double> v = ParseReal(dialog.GetDlgItemText(id));
    // Values beyond about the largest float magnitude are refused so the conversion to float
    // cannot overflow.
    if (!v || std::fabs(*v) > 3.4e38) {
        RejectField(dialog, id, AFX_IDP_PARSE_REAL);
        return false;
    }
    value = static_cast<float>(*v);
    return true;
}

bool TakeInt(CDialog& dialog, int id, int& value) {
    const std::optional<long> v = ParseInt(dialog.GetDlgItemText(id));
    if (!v) {
        RejectField(dialog, id, AFX_IDP_PARSE_INT);
        return false;
    }
    value = static_cast<int>(*v);
    return true;
}

bool CheckRange(CDialog& dialog, int id, int value, int low, int high) {
    if (value >= low && value <= high) return true;
    // For example, a fine tuning of 150 checked against 0 to 99 shows the range message with "0"
    // and "99".
    RejectField(dialog, id, AFX_IDP_PARSE_INT_RANGE, {std::to_string(low), std::to_string(high)});
    return false;
}

}  // namespace

// ---- track splitting --------------------------------------------------------------

CTrackSplittingDlg::CTrackSplittingDlg(bool regionsOnly, CWnd* parent)
    : CBaseDialog(IDD, parent), m_bRegionsOnly(regionsOnly) {
    // The profile holds integers: pause and track length in hundredths of a second, threshold in
    // tenths of a decibel.
    m_nTarget = GetDocProfileInt("Track Splitting", "CreateNewWindows", 0);
    // The default 200 gives 2.0 seconds; the stored value is read as unsigned before the division.
    m_fMinPause = float(static_cast<unsigned>(GetDocProfileInt("Track Splitting", "MinimumPauseLength", 200)) / 100.0);
    m_fMinTrack = float(static_cast<unsigned>(GetDocProfileInt("Track Splitting", "MinimumTrackLength", 3000)) / 100.0);
    // The default -400 gives -40.0 dB.
    m_fThreshold = float(GetDocProfileInt("Track Splitting", "Threshold", -400) / 10.0);
}

bool CTrackSplittingDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(kMinPause, FormatReal(m_fMinPause));
    SetDlgItemText(kMinTrack, FormatReal(m_fMinTrack));
    SetDlgItemText(kThreshold, FormatReal(m_fThreshold));
    // The two radio buttons mirror the target: 0 checks the regions button, 1 the new-windows
    // button.
    CheckDlgButton(kRegions, m_nTarget == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kNewWindows, m_nTarget == 1 ? BST_CHECKED : BST_UNCHECKED);
    // With regionsOnly the target choice is hidden, and OnOK leaves m_nTarget as the constructor
    // read it.
    if (m_bRegionsOnly)
        for (int id : {kRegions, kNewWindows})
            if (CWnd* choice = GetDlgItem(id)) choice->ShowWindow(SW_HIDE);
    return true;
}

void CTrackSplittingDlg::OnOK() {
    // Without a window the members are written to the profile unchanged.
    if (HasWindow(*this)) {
        float pause = 0, track = 0, threshold = 0;
        // The checks stop at the first field that fails; no member changes until all three have
        // parsed.
        if (!TakeReal(*this, kMinPause, pause) || !TakeReal(*this, kMinTrack, track) ||
            !TakeReal(*this, kThreshold, threshold))
            return;
        m_fMinPause = pause;
        m_fMinTrack = track;
        m_fThreshold = threshold;
        // Only the new-windows button selects target 1; any other state gives 0.
        if (!m_bRegionsOnly) m_nTarget = IsDlgButtonChecked(kNewWindows) == BST_CHECKED ? 1 : 0;
    }
    WriteSettings();
    CBaseDialog::OnOK();
}

void CTrackSplittingDlg::WriteSettings() const {
    if (!m_bRegionsOnly) WriteDocProfileInt("Track Splitting", "CreateNewWindows", m_nTarget);
    // Seconds become rounded hundredths: 2.005 gives 200.5 + 0.5 = 201. The clamp keeps the value
    // inside the int range before the cast.
    auto hundredths = [](float seconds) { return static_cast<int>(std::clamp(double(seconds) * 100.0 + 0.5, -2e9, 2e9)); };
    WriteDocProfileInt("Track Splitting", "MinimumPauseLength", hundredths(m_fMinPause));
    WriteDocProfileInt("Track Splitting", "MinimumTrackLength", hundredths(m_fMinTrack));
    // Tenths minus 0.5, then truncated toward zero, which rounds negative levels to the nearest
    // tenth: -40.06 gives -400.6 - 0.5 = -401.1, stored as -401.
    WriteDocProfileInt("Track Splitting", "Threshold",
                       static_cast<int>(std::clamp(double(m_fThreshold) * 10.0 - 0.5, -2e9, 2e9)));
}

// ---- tags -------------------------------------------------------------------------

CMetaTagPage::CMetaTagPage() : CPropertyPage(IDD) {
    // A change enables the sheet's "Anwenden".
    for (UINT id : {kTitle, kArtist, kAlbum, kYear, kGenre})
        AddControl(EN_CHANGE, id, id, [this](UINT) { SetModified(true); });
    // The genre box notifies both for typed text and for a selection from its list; either marks
    // the page modified.
    AddControl(CBN_SELCHANGE, kGenre, kGenre, [this](UINT) { SetModified(true); });
}

bool CMetaTagPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetDlgItemText(kTitle, m_strTitle);
    SetDlgItemText(kArtist, m_strArtist);
    SetDlgItemText(kAlbum, m_strAlbum);
    SetDlgItemText(kYear, m_strYear);
    if (CWnd* genres = GetDlgItem(kGenre)) {
        // The list is refilled on every initialisation, so entries never double.
        genres->ResetContent();
        for (const std::string& name : GenreNames()) genres->AddString(name);
    }
    // The text is set after the list is filled, so the stored genre shows even when it is not one
    // of the list entries.
    SetDlgItemText(kGenre, m_strGenre);
    // Setting the texts above fires the change notifications, which mark the page modified; this
    // resets that.
    SetModified(false);
    return true;
}

bool CMetaTagPage::OnKillActive() {
    if (HasWindow(*this)) {
        m_strTitle = GetDlgItemText(kTitle);
        m_strArtist = GetDlgItemText(kArtist);
        m_strAlbum = GetDlgItemText(kAlbum);
        m_strYear = GetDlgItemText(kYear);
        // The genre is taken as text, so a typed name that is not in the list is kept.
        m_strGenre = GetDlgItemText(kGenre);
    }
    // The page never refuses to lose activation.
    return true;
}

const std::vector<std::string>& CMetaTagPage::GenreNames() {
    // Built once, on the first call, from the genre table in its order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Id3Genre& genre : Id3Genres()) out.emplace_back(genre.name);
        return out;
    }();
    return names;
}

// ---- tempo and key ----------------------------------------------------------------

CTempoKeyPage::CTempoKeyPage(std::int64_t length, int sampleRate)
    : CPropertyPage(IDD), m_llLength(length), m_nSampleRate(sampleRate) {
    ON_BN_CLICKED(kCalculate, OnCalculateTempo);
    for (UINT id : {kNumerator, kTempo, kBeats, kFineTune})
        AddControl(EN_CHANGE, id, id, [this](UINT) { SetModified(true); });
    for (UINT id : {kDenominator, kKey, kRootNote})
        AddControl(CBN_SELCHANGE, id, id, [this](UINT) { SetModified(true); });
}

std::string CTempoKeyPage::NoteName(int note) {
    // The name resource for the pitch class, then the octave: note 60 gives pitch class 0 and
    // octave 60 / 12 - 1 = 4; note 0 gives octave -1.
    return LoadResString(IDS_NOTE_FIRST + UINT(note % 12)) + std::to_string(note / 12 - 1);
}

bool CTempoKeyPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetDlgItemText(kBeats, std::to_string(m_nBeats));
    SetDlgItemText(kTempo, FormatReal(m_fTempo));
    SetDlgItemText(kNumerator, m_strNumerator);
    SetDlgItemText(kFineTune, std::to_string(m_nFineTune));
    // The spin range matches the 0 to 99 check in OnKillActive.
    if (CWnd* spin = GetDlgItem(kFineTuneSpin)) spin->SetRange(0, 99);
    if (CWnd* key = GetDlgItem(kKey)) key->SetCurSel(m_nKey);
    // The denominator is matched by its text; with no matching entry the box keeps no selection.
    if (CWnd* denominator = GetDlgItem(kDenominator))
        for (int i = 0; i < denominator->GetCount(); ++i)
            if (denominator->GetLBText(i) == m_strDenominator) denominator->SetCurSel(i);
    if (CWnd* root = GetDlgItem(kRootNote)) {
        root->ResetContent();
        // One entry per note 0 to 127, so the selection index equals the note number.
        for (int note = 0; note < 128; ++note) root->AddString(NoteName(note));
        root->SetCurSel(m_nRootNote);
    }
    // The texts set above fire change notifications, so the modified flag is cleared last.
    SetModified(false);
    return true;
}

bool CTempoKeyPage::OnKillActive() {
    // Without a window there is nothing to check, and the page may be left.
    if (!HasWindow(*this)) return true;
    int beats = 0, fine = 0;
    float tempo = 0;
    // Members stay untouched when any field fails.
    if (!TakeInt(*this, kBeats, beats) || !TakeReal(*this, kTempo, tempo) || !TakeInt(*this, kFineTune, fine) ||
        !CheckRange(*this, kFineTune, fine, 0, 99))
        return false;
    CWnd* root = GetDlgItem(kRootNote);
    // With no selection, GetCurSel gives -1, which the 0 to 127 check refuses.
    const int note = root ? root->GetCurSel() : m_nRootNote;
    if (!CheckRange(*this, kRootNote, note, 0, 127)) return false;
    m_nBeats = beats;
    m_fTempo = tempo;
    m_nFineTune = fine;
    m_nRootNote = note;
    // Key and denominator keep their member values when their box has no selection.
    if (CWnd* key = GetDlgItem(kKey); key && key->GetCurSel() >= 0) m_nKey = key->GetCurSel();
    if (CWnd* denominator = GetDlgItem(kDenominator); denominator && denominator->GetCurSel() >= 0)
        m_strDenominator = denominator->GetLBText(denominator->GetCurSel());
    m_strNumerator = GetDlgItemText(kNumerator);
    return true;
}

void CTempoKeyPage::OnCalculateTempo() {
    int beats = m_nBeats;
    if (HasWindow(*this))
        if (const std::optional<long> typed = ParseInt(GetDlgItemText(kBeats))) beats = int(*typed);
    // A zero or negative length or rate would divide by zero, so nothing is calculated.
    if (m_llLength <= 0 || m_nSampleRate <= 0) return;
    // Beats per minute over the length in seconds: 8 beats in 176400 samples at 44100 Hz is 4
    // seconds, so 8 * 60 / 4 = 120.000.
    const double tempo = double(beats) * 60.0 / (double(m_llLength) / double(m_nSampleRate));
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", tempo);
    SetDlgItemText(kTempo, text);
}

// ---- selection --------------------------------------------------------------------

CSelectionDlg::CSelectionDlg(int sampleRate, CWnd* parent) : CBaseDialog(IDD, parent) {
    for (CTimeString* text : {&m_startText, &m_endText}) {
        text->m_mode = CTimeString::kHoursMinutesSeconds;
        // A non-positive rate is replaced by 1, so both time strings always get a positive rate.
        text->m_sampleRate = sampleRate > 0 ? sampleRate : 1;
    }
}

bool CSelectionDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    m_startText.Format(m_section.m_start);
    m_endText.Format(m_section.m_end);
    SetDlgItemText(kStart, m_startText);
    SetDlgItemText(kEnd, m_endText);
    return true;
}

void CSelectionDlg::OnOK() {
    if (HasWindow(*this)) {
        m_startText = GetDlgItemText(kStart);
        m_endText = GetDlgItemText(kEnd);
    }
    // Without a window the texts formatted at initialisation are parsed back.
    m_section.m_start = m_startText.Parse();
    m_section.m_end = m_endText.Parse();
    CBaseDialog::OnOK();
}

// ---- regions as files -------------------------------------------------------------

CSaveRegionsDlg::CSaveRegionsDlg(const std::string& fileTypes, CWnd* parent)
    : CBaseDialog(IDD, parent), m_fileTypes(fileTypes) {
    ON_CBN_SELCHANGE(kFileType, OnFileTypeChange);
    ON_BN_CLICKED(kOptions, OnOptions);
    ON_BN_CLICKED(kBrowse, OnBrowse);
    // The folder starts as the last audio directory from the profile.
    m_strFolder = GetDocProfileString("General", "LastAudioDir");
}

std::vector<std::string> CSaveRegionsDlg::FileTypeDescriptions() const {
    std::vector<std::string> out;
    // The list splits into entries, and only each entry's description goes into the box.
    for (const filterstring::Entry& entry : filterstring::Split(m_fileTypes)) out.push_back(entry.description);
    return out;
}

bool CSaveRegionsDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(kFolder, m_strFolder);
    SetDlgItemText(kPrefix, m_strPrefix);
    if (CWnd* types = GetDlgItem(kFileType)) {
        types->ResetContent();
        for (const std::string& description : FileTypeDescriptions()) types->AddString(description);
    }
    // The profile stores the filter 1-based, so 1 selects index 0. An out-of-range value falls to
    // the empty text, which leaves extension and filter unchanged.
    const int index = GetDocProfileInt("General", "LastSaveFilter", 1) - 1;
    if (index >= 0 && index < int(FileTypeDescriptions().size()))
        SelectFileType(index);
    else
        ApplyTypeText(std::string());
    return true;
}

void CSaveRegionsDlg::OnOK() {
    if (HasWindow(*this)) {
        m_strFolder = GetDlgItemText(kFolder);
        m_strPrefix = GetDlgItemText(kPrefix);
    }
    CBaseDialog::OnOK();
}

void CSaveRegionsDlg::SelectFileType(int index) {
    const std::vector<std::string> types = FileTypeDescriptions();
    // An index outside the list changes nothing.
    if (index < 0 || index >= int(types.size())) return;
    m_nFileType = index;
    if (CWnd* box = GetDlgItem(kFileType)) box->SetCurSel(index);
    // The description text carries the patterns from which the extension and filter follow.
    ApplyTypeText(types[std::size_t(index)]);
}

std::string CSaveRegionsDlg::ExtensionOfTypeText(const std::string& text) {
    const std::size_t star = text.find("*.");
    if (star == std::string::npos) return {};
    // For "Wave (*.wav;*.bwf)" this leaves "wav;*.bwf)", cut at the semicolon to "wav"; "MP3
    // (*.mp3)" gives "mp3)", cut at the parenthesis to "mp3".
    std::string extension = text.substr(star + 2);
    const std::size_t semicolon = extension.find(';');
    extension = extension.substr(0, semicolon != std::string::npos ? semicolon : extension.find(')'));
    return extension;
}

void CSaveRegionsDlg::ApplyTypeText(const std::string& text) {
    const std::string extension = ExtensionOfTypeText(text);
    // A text without a pattern, as for no selection, keeps the current extension and filter.
    if (text.find("*.") == std::string::npos) return;
    m_strExtension = extension;
    // The old filter is released before the new one is created for the extension.
    m_pExportFilter.Release();
    m_pExportFilter = CreateExportFilter(extension);
    // With no filter for the extension the method stops here, leaving the options button as it
    // was.
    if (!m_pExportFilter) return;
    // The resolution is passed before asking whether the filter has settings.
    m_pExportFilter->SetResolution(m_nResolution);
    VARIANT_BOOL has = VARIANT_FALSE;
    m_pExportFilter->HasSettings(CComBSTR(extension), &has);
    // Only VARIANT_TRUE enables the options button.
    m_bOptionsEnabled = has == VARIANT_TRUE;
    if (CWnd* options = GetDlgItem(kOptions)) options->EnableWindow(m_bOptionsEnabled);
}

void CSaveRegionsDlg::OnFileTypeChange() {
    CWnd* box = GetDlgItem(kFileType);
    // CB_ERR is negative, so box is not null whenever index is 0 or more; a missing box or
    // selection gives an empty text.
    const int index = box ? box->GetCurSel() : CB_ERR;
    m_nFileType = index;
    ApplyTypeText(index >= 0 ? box->GetLBText(index) : std::string());
}

void CSaveRegionsDlg::OnOptions() {
    if (!m_pExportFilter) return;
    CComBSTR extension(m_strExtension);
    VARIANT_BOOL has = VARIANT_FALSE;
    // The filter is asked again, so the settings dialog opens only when it reports settings for
    // the current extension.
    if (SUCCEEDED(m_pExportFilter->HasSettings(extension, &has)) && has == VARIANT_TRUE)
        m_pExportFilter->ShowSettings(extension, GetSafeHwnd());
}

void CSaveRegionsDlg::OnBrowse() {
    // Browsing starts from the folder as typed, including edits not yet taken by OnOK.
    const std::string current = HasWindow(*this) ? GetDlgItemText(kFolder) : m_strFolder;
    const std::string chosen = BrowseForFolder(std::string(), current);
    // An empty result, as from cancelling, leaves the folder as it is.
    if (chosen.empty()) return;
    if (HasWindow(*this))
        SetDlgItemText(kFolder, chosen);
    else
        m_strFolder = chosen;
}

// ---- markers, regions and loops ---------------------------------------------------

CAddAnchorDlg::CAddAnchorDlg(bool region, CWnd* parent) : CBaseDialog(IDD, parent), m_bRegion(region) {}

bool CAddAnchorDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // Only a region dialog replaces the title; a marker keeps the resource's own.
    if (m_bRegion) SetWindowText(LoadResString(IDS_ADD_REGION_TITLE));
    SetDlgItemText(kName, m_strName);
    return true;
}

void CAddAnchorDlg::OnOK() {
    m_strName = GetDlgItemText(kName);
    CBaseDialog::OnOK();
}

CAddLoopDlg::CAddLoopDlg(CWnd* parent) : CBaseDialog(IDD, parent) {
    ON_BN_CLICKED(kInfinite, OnInfinite);
    ON_BN_CLICKED(kCounted, OnCounted);
    ON_BN_CLICKED(kCrossfade, OnCrossfade);
}

bool CAddLoopDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // The infinite and counted buttons mirror m_nLoopMode 0 and 1.
    CheckDlgButton(kInfinite, m_nLoopMode == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kCounted, m_nLoopMode == 1 ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kRepeats, std::to_string(m_nRepeats));
    SetDlgItemText(kCrossfadeLength, std::to_string(m_nCrossfadeLength));
    SetDlgItemText(kFineTune, std::to_string(m_nFineTune));
    CheckDlgButton(kCrossfade, m_bCrossfade ? BST_CHECKED : BST_UNCHECKED);
    // Cross-fade type 0 checks constant amplitude, 1 constant RMS.
    CheckDlgButton(kConstantAmplitude, m_nCrossfadeType == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kConstantRms, m_nCrossfadeType == 1 ? BST_CHECKED : BST_UNCHECKED);
    if (CWnd* root = GetDlgItem(kRootNote)) {
        root->ResetContent();
        for (int note = 0; note < 128; ++note) root->AddString(CTempoKeyPage::NoteName(note));
        root->SetCurSel(m_nRootNote);
    }
    // Repeats are only editable in the counted mode and the length only with cross-fading; the
    // click handlers keep this in step.
    if (CWnd* field = GetDlgItem(kRepeats)) field->EnableWindow(m_nLoopMode == 1);
    if (CWnd* field = GetDlgItem(kCrossfadeLength)) field->EnableWindow(m_bCrossfade);
    return true;
}

void CAddLoopDlg::OnInfinite() {
    if (CWnd* field = GetDlgItem(kRepeats)) field->EnableWindow(false);
}

void CAddLoopDlg::OnCounted() {
    if (CWnd* field = GetDlgItem(kRepeats)) field->EnableWindow(true);
}

void CAddLoopDlg::OnCrossfade() {
    if (CWnd* field = GetDlgItem(kCrossfadeLength))
        field->EnableWindow(IsDlgButtonChecked(kCrossfade) == BST_CHECKED);
}

void CAddLoopDlg::OnOK() {
    // Unless the counted button is checked, the mode is infinite.
    const int mode = IsDlgButtonChecked(kCounted) == BST_CHECKED ? 1 : 0;
    // Locals start from the members, so in the infinite mode the repeat count keeps its stored
    // value.
    int repeats = m_nRepeats, length = m_nCrossfadeLength, cents = m_nFineTune;
    // The repeat count only counts in the counted mode.
    if (mode == 1 && (!TakeInt(*this, kRepeats, repeats) || !CheckRange(*this, kRepeats, repeats, 1, 999))) return;
    if (!TakeInt(*this, kCrossfadeLength, length) || !CheckRange(*this, kCrossfadeLength, length, 0, 100)) return;
    if (!TakeInt(*this, kFineTune, cents) || !CheckRange(*this, kFineTune, cents, 0, 99)) return;
    const CWnd* root = GetDlgItem(kRootNote);
    // With no selection, GetCurSel gives -1, which the range check refuses.
    const int note = root ? root->GetCurSel() : m_nRootNote;
    if (!CheckRange(*this, kRootNote, note, 0, 127)) return;
    m_nLoopMode = mode;
    m_nRepeats = repeats;
    m_nCrossfadeLength = length;
    m_nFineTune = cents;
    m_nRootNote = note;
    m_bCrossfade = IsDlgButtonChecked(kCrossfade) == BST_CHECKED;
    // Any state other than constant amplitude checked gives type 1.
    m_nCrossfadeType = IsDlgButtonChecked(kConstantAmplitude) == BST_CHECKED ? 0 : 1;
    CBaseDialog::OnOK();
}
