/*
 * Runs the editor's small modal dialogs: normalize level, inserted silence length, mix-paste
 * levels, naming and removing a preset, and choosing or converting a sample format. Each dialog
 * reads its remembered values from the document profile when built or initialized, shows them in
 * controls, and takes them back in OnOK. Bad input is rejected with a message and the dialog stays
 * open. The sample format dialogs also keep named formats as 8-byte registry values under the
 * product key, added and removed through CAddPresetDlg and CRemovePresetDlg.
 */
#include "editor/ProcessingDialogs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/PresetFailure.h"
#include "common/engine/ProductKey.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/EffectPresets.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/FrameControls.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"
#include "processing/ProcessingIds.h"

namespace {

constexpr COLORREF kPanelBlue = RGB(36, 93, 157);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kNormalizeBack = RGB(232, 238, 255);

// Does nothing when the item is missing or its control does not answer Interface, so callers need
// no null checks.
template <class Interface, class Call>
void WithControl(CWnd& dialog, int id, Call call) {
    CWnd* item = dialog.GetDlgItem(id);
    CComQIPtr<Interface> control(item ? item->GetControlUnknown() : nullptr);
    if (control) call(control.p);
}

// When the fader is absent, the fallback comes back unchanged.
LONG FaderValue(CWnd& dialog, int id, LONG fallback) {
    LONG value = fallback;
    WithControl<IFaderCtrl>(dialog, id, [&](IFaderCtrl* f) { f->GetValue(&value); });
    return value;
}

// White text on the blue of the panels, as the dialogs' colour answer gives it.
void OnBlue(CWnd& dialog, std::initializer_list<int> labels) {
    for (int id : labels)
        if (CWnd* label = dialog.GetDlgItem(id)) label->SetColors(kPanelBlue, kWhite);
}

// On a failed parse, *out is left untouched.
bool ParseNumber(const std::string& text, double* out) {
    const std::optional<double> v = win::ParseTypedNumber(text);
    if (v) *out = *v;
    return v.has_value();
}

// Formats %-arguments only when some are given, then puts focus back on the field. Callers return
// at once so the dialog stays open.
void Reject(CWnd& dialog, int id, UINT message, const std::vector<std::string>& args = {}) {
    const std::string text = args.empty() ? LoadResString(message) : FormatPercentArgs(LoadResString(message), args);
    GetAudioDocHost().ShowMessageText(message, text, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* field = dialog.GetDlgItem(id)) field->SetFocus();
}

std::string PresetsKey() { return std::string(kProductKey) + CSampleFormatDlg::kPresetsKey; }

struct BuiltInPreset {
    int rate, bits, channels;
};
// OnPresetChange looks up a combo index in this table, so the first kBuiltInPresets combo entries
// must match these rows in this order.
constexpr BuiltInPreset kBuiltIn[CSampleFormatDlg::kBuiltInPresets] = {
    {44100, 16, 2}, {48000, 16, 2}, {32000, 16, 2}, {48000, 24, 2}, {96000, 24, 2}, {48000, 24, 2}, {16000, 16, 1},
};
constexpr int kSurroundPreset = 5;

}  // namespace

// Fader values are tenths of a decibel; −481 is the silence position and gives 0. For example, −60
// tenths is −6 dB, which gives 10^(−0.3) ≈ 0.501.
float FaderTenthsToLevel(LONG tenths) {
    if (tenths == -481) return 0.0f;
    return float(std::pow(10.0, double(tenths) / 10.0 / 20.0));
}

// ---- normalize ----------------------------------------------------------------------------

CNormalizeDlg::CNormalizeDlg(CWnd* parent) : CBaseDialog(IDD, parent) {
    // Ties the fader's change event and the two link buttons' clicks to the handlers below.
    ON_EVENT(kFader, DISPID_FADER_EVENT_CHANGED, OnFaderChanged);
    ON_EVENT(kByRms, DISPID_LINK_EVENT_CLICK, OnRmsChosen);
    ON_EVENT(kByPeak, DISPID_LINK_EVENT_CLICK, OnPeakChosen);
}

bool CNormalizeDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetColors(kNormalizeBack, RGB(0, 0, 0));
    OnBlue(*this, {kLevelLabel});
    WithControl<IFaderCtrl>(*this, kFader, [](IFaderCtrl* f) {
        f->SetBackColor(kPanelBlue);
        f->SetForeColor(kWhite);
    });
    for (int id : {kByRms, kByPeak})
        WithControl<ILinkButtonCtrl>(*this, id, [](ILinkButtonCtrl* l) {
            l->SetBackColor(kPanelBlue);
            l->SetForeColor(kWhite);
        });
    m_nLevel = GetDocProfileInt("LastSettings", "Normalize", 0);
    // Any non-zero stored flag is treated as RMS, so m_nRMS is always 0 or 1.
    m_nRMS = GetDocProfileInt("LastSettings", "NormalizeRMS", 0) != 0 ? 1 : 0;
    Refresh();
    return true;
}

void CNormalizeDlg::Refresh() {
    // m_nLevel is in tenths of a decibel. For example, −30 gives −3 dB and a factor of about
    // 0.708.
    m_fLevel = float(std::pow(10.0, double(m_nLevel) / 10.0 / 20.0));
    SetFaderValue(kFader, m_nLevel);
    // The two options always show opposite states, both taken from m_nRMS.
    SetOptionValue(kByRms, m_nRMS != 0);
    SetOptionValue(kByPeak, m_nRMS == 0);
}

void CNormalizeDlg::OnFaderChanged(const ControlEvent& e) {
    // The event's first argument is the fader's new value in tenths of a decibel.
    m_nLevel = int(e.Long(0));
    m_fLevel = float(std::pow(10.0, double(m_nLevel) / 10.0 / 20.0));
}

void CNormalizeDlg::OnRmsChosen(const ControlEvent&) {
    m_nRMS = 1;
    Refresh();
}

void CNormalizeDlg::OnPeakChosen(const ControlEvent&) {
    m_nRMS = 0;
    Refresh();
}

void CNormalizeDlg::OnOK() {
    // The settings are remembered only on OK; Cancel keeps the previously stored ones.
    WriteDocProfileInt("LastSettings", "Normalize", m_nLevel);
    WriteDocProfileInt("LastSettings", "NormalizeRMS", m_nRMS);
    CBaseDialog::OnOK();
}

// ---- insert silence -----------------------------------------------------------------------

CInsertSilenceDlg::CInsertSilenceDlg(CWnd* parent) : CBaseDialog(IDD, parent) {
    // The profile holds hundredths, so the default 1000 is 10.0.
    m_fLength = float(double(static_cast<unsigned>(GetDocProfileInt("InsertSilence", "Length", 1000))) / 100.0);
}

CInsertSilenceDlg::~CInsertSilenceDlg() {
    // Rounds to hundredths: 2.5 becomes 250.5, stored as 250. Values below 0 or from 2e9 up are
    // stored as 0. This runs on every close, but m_fLength changes only in OnOK.
    const double hundredths = double(m_fLength) * 100.0 + 0.5;
    WriteDocProfileInt("InsertSilence", "Length", hundredths >= 0 && hundredths < 2e9 ? int(hundredths) : 0);
}

bool CInsertSilenceDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    char text[32];
    // Six significant digits show a stored hundredths value such as 2.5 without float noise.
    std::snprintf(text, sizeof text, "%.6g", double(m_fLength));
    SetDlgItemText(kLength, text);
    return true;
}

void CInsertSilenceDlg::OnOK() {
    // Without a window there is nothing to read, and the current length is kept.
    if (GetSafeHwnd()) {
        double length = 0;
        // Rejects text that is not a number, or one whose size is beyond the float range, before
        // it is narrowed to float.
        if (!ParseNumber(GetDlgItemText(kLength), &length) || std::fabs(length) > 3.4e38) {
            Reject(*this, kLength, AFX_IDP_PARSE_REAL);
            return;
        }
        m_fLength = float(length);
    }
    CBaseDialog::OnOK();
}

// ---- mix paste ------------------------------------------------------------------------------

CMixPasteDlg::CMixPasteDlg(CWnd* parent) : CBaseDialog(IDD, parent) {}

bool CMixPasteDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    WithControl<IStepListCtrl>(*this, kSteps, [](IStepListCtrl* s) {
        s->AddStep(CComBSTR(LoadResString(IDS_MIX_HEADER)));
        s->SetCurrentStep(0);
        s->SetBackColor(kOleButtonFace);
        s->SetImage(nullptr);
    });
    OnBlue(*this, {kClipLabel, kSelectionLabel});
    for (int id : {kClipFader, kSelectionFader})
        WithControl<IFaderCtrl>(*this, id, [](IFaderCtrl* f) {
            f->SetBackColor(kPanelBlue);
            f->SetForeColor(kWhite);
        });
    // Converts a level to fader tenths of a decibel: 0.5 gives 200 · log10(0.5) ≈ −60. A zero or
    // negative level shows at −481, which FaderTenthsToLevel turns back into 0.
    SetFaderValue(kClipFader, m_fClipLevel > 0 ? LONG(std::lround(200.0 * std::log10(m_fClipLevel))) : -481);
    SetFaderValue(kSelectionFader,
                  m_fSelectionLevel > 0 ? LONG(std::lround(200.0 * std::log10(m_fSelectionLevel))) : -481);
    // Rule 0 checks Minimum and 1 checks Maximum. OnOK reads only Maximum, so any other rule comes
    // back as 0.
    CheckDlgButton(kMinimum, m_nLengthRule == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kMaximum, m_nLengthRule == 1 ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void CMixPasteDlg::OnOK() {
    if (GetSafeHwnd()) {
        // A missing fader reads as 0 tenths, that is, a level of 1.0.
        m_fClipLevel = FaderTenthsToLevel(FaderValue(*this, kClipFader, 0));
        m_fSelectionLevel = FaderTenthsToLevel(FaderValue(*this, kSelectionFader, 0));
        m_nLengthRule = IsDlgButtonChecked(kMaximum) == BST_CHECKED ? 1 : 0;
    }
    CBaseDialog::OnOK();
}

// ---- presets --------------------------------------------------------------------------------

CAddPresetDlg::CAddPresetDlg(const std::string& caption, CWnd* parent)
    : CBaseDialog(IDD, parent), m_strCaption(caption) {}

bool CAddPresetDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // The template's caption stays when none was given.
    if (!m_strCaption.empty()) SetWindowText(m_strCaption);
    SetDlgItemText(kName, m_strName);
    return true;
}

void CAddPresetDlg::OnOK() {
    if (GetSafeHwnd()) {
        const std::string name = GetDlgItemText(kName);
        // The limit counts UTF-16 units, so a character outside the basic plane counts as two
        // toward the 80.
        if (win::Utf8ToUtf16Replacing(name).size() > 80) {
            Reject(*this, kName, AFX_IDP_PARSE_STRING_SIZE, {"80"});
            return;
        }
        m_strName = name;
    }
    CBaseDialog::OnOK();
}

CRemovePresetDlg::CRemovePresetDlg(CWnd* parent) : CBaseDialog(IDD, parent) {}

bool CRemovePresetDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (CWnd* list = GetDlgItem(kList))
        for (const std::string& name : m_names) list->AddString(name);
    return true;
}

void CRemovePresetDlg::OnOK() {
    if (CWnd* list = GetDlgItem(kList)) {
        const int chosen = list->GetCurSel();
        // No selection yields an empty name, which OnRemovePreset treats as nothing to remove.
        m_strChosen = chosen >= 0 ? list->GetLBText(chosen) : std::string();
    }
    CBaseDialog::OnOK();
}

// ---- sample format ------------------------------------------------------------------------

CSampleFormatDlg::CSampleFormatDlg(UINT templateId, CWnd* parent) : CBaseDialog(templateId, parent) {
    m_nSampleRate = GetDocProfileInt("NewFormatDlg", "SampleRate", 44100);
    m_nResolution = GetDocProfileInt("NewFormatDlg", "Resolution", 16);
    m_nChannels = GetDocProfileInt("NewFormatDlg", "Channels", 2);
    // The constructor reads the last new-file format, with defaults 44100 Hz, 16 bits and 2
    // channels, then opens the presets key and maps the combo and button notifications.
    m_presets.Open(HKEY_CURRENT_USER, PresetsKey(), false);
    ON_CBN_SELCHANGE(kPresets, OnPresetChange);
    ON_CBN_SELCHANGE(kResolution, OnResolutionChange);
    ON_BN_CLICKED(kAddPreset, OnAddPreset);
    ON_BN_CLICKED(kRemovePreset, OnRemovePreset);
}

CSampleFormatDlg::~CSampleFormatDlg() { m_presets.Close(); }

std::string CSampleFormatDlg::GetHintText() const { return LoadResString(IDS_FORMAT_HINT); }

void CSampleFormatDlg::FillControls() {
    SetDlgItemText(kRate, std::to_string(m_nSampleRate));
    // The resolution combo index is bits / 8 − 1, so 8, 16 and 24 bits select entries 0, 1 and 2.
    // TakeControls maps back with index · 8 + 8.
    if (CWnd* bits = GetDlgItem(kResolution)) bits->SetCurSel(m_nResolution / 8 - 1);
    static const int channelItems[] = {1, 2, 6, 8};
    // A channel count not in the table leaves the combo's selection as it was.
    if (CWnd* channels = GetDlgItem(kChannels))
        for (int i = 0; i < 4; ++i)
            if (channelItems[i] == m_nChannels) channels->SetCurSel(i);
}

bool CSampleFormatDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // Only mono and stereo are offered.
    if (CWnd* channels = GetDlgItem(kChannels)) {
        // Keeps the template's first two entry texts and drops the others.
        const std::string mono = channels->GetLBText(0), stereo = channels->GetLBText(1);
        channels->ResetContent();
        channels->AddString(mono);
        channels->AddString(stereo);
    }
    FillControls();
    std::vector<std::string> names;
    m_presets.EnumValueNames(names);
    if (CWnd* presets = GetDlgItem(kPresets)) {
        for (const std::string& name : names) presets->AddString(name);
        // The first entry is selected only when the format equals the first built-in row.
        if (m_nSampleRate == 44100 && m_nChannels == 2 && m_nResolution == 16) presets->SetCurSel(0);
    }
    return true;
}

bool CSampleFormatDlg::TakeControls() {
    if (!GetSafeHwnd()) return true;
    double rate = 0;
    // The rate must be a whole number: "44100.5" is rejected as not an integer, and "96000" passes
    // to the range check.
    if (!ParseNumber(GetDlgItemText(kRate), &rate) || rate != std::floor(rate)) {
        Reject(*this, kRate, AFX_IDP_PARSE_INT);
        return false;
    }
    if (rate < 1 || rate > 512000) {
        Reject(*this, kRate, AFX_IDP_PARSE_INT_RANGE, {"1", "512000"});
        return false;
    }
    m_nSampleRate = int(rate);
    if (CWnd* bits = GetDlgItem(kResolution); bits && bits->GetCurSel() >= 0) m_nResolution = bits->GetCurSel() * 8 + 8;
    static const int channelItems[] = {1, 2, 6, 8};
    // The index is bounded to the four-entry table before it is used.
    if (CWnd* channels = GetDlgItem(kChannels); channels && channels->GetCurSel() >= 0 && channels->GetCurSel() < 4)
        m_nChannels = channelItems[channels->GetCurSel()];
    return true;
}

void CSampleFormatDlg::OnResolutionChange() {
    if (CWnd* bits = GetDlgItem(kResolution); bits && bits->GetCurSel() >= 0) m_nResolution = bits->GetCurSel() * 8 + 8;
}

void CSampleFormatDlg::OnPresetChange() {
    CWnd* presets = GetDlgItem(kPresets);
    const int index = presets ? presets->GetCurSel() : -1;
    if (index < 0) return;
    if (index < kBuiltInPresets) {
        m_nSampleRate = kBuiltIn[index].rate;
        m_nResolution = kBuiltIn[index].bits;
        m_nChannels = kBuiltIn[index].channels;
        // The surround row still takes its values; the message only informs the user.
        if (index == kSurroundPreset) GetAudioDocHost().ShowMessageById(IDS_SURROUND_NOT_AVAILABLE);
    } else {
        // A stored value is an int32 rate, an int16 bit count and an int16 channel count, in
        // machine byte order. If the read fails, nothing changes.
        std::uint8_t value[8] = {};
        if (m_presets.GetBinary(presets->GetLBText(index), value, sizeof value) != ERROR_SUCCESS) return;
        std::int32_t rate;
        std::int16_t bits, channels;
        std::memcpy(&rate, value, 4);
        std::memcpy(&bits, value + 4, 2);
        std::memcpy(&channels, value + 6, 2);
        m_nSampleRate = rate;
        m_nResolution = bits;
        m_nChannels = channels;
    }
    FillControls();
}

void CSampleFormatDlg::OnAddPreset() {
    CAddPresetDlg add;
    if (add.DoModal() != IDOK) return;
    // The stored name is the user-preset prefix, a space and the typed name.
    const std::string name = LoadResString(IDS_USER_PRESET) + " " + add.m_strName;
    const bool exists = m_presets.ValueExists(name);
    // Answering anything but Yes leaves the existing value untouched.
    if (exists && GetAudioDocHost().ShowMessageById(IDS_PRESET_EXISTS, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Input is checked only after the name is confirmed. A rejected rate stores nothing.
    if (!TakeControls()) return;
    std::uint8_t value[8];
    const std::int32_t rate = m_nSampleRate;
    const std::int16_t bits = std::int16_t(m_nResolution), channels = std::int16_t(m_nChannels);
    std::memcpy(value, &rate, 4);
    std::memcpy(value + 4, &bits, 2);
    std::memcpy(value + 6, &channels, 2);
    // Listed only once stored: the list is what the next opening of the dialog shows.
    if (const LONG rc = m_presets.SetBinary(name, value, sizeof value)) {
        GetAudioDocHost().ShowMessageText(
            IDS_PRESET_NOT_SAVED, CEffectPresets::NotSavedText(add.m_strName, PresetFailureOfRegistry(rc)),
            MB_OK | MB_ICONERROR);
        return;
    }
    // An overwritten name is already in the combo, so only a new one is added.
    if (CWnd* presets = GetDlgItem(kPresets); presets && !exists) presets->AddString(name);
}

void CSampleFormatDlg::OnRemovePreset() {
    CRemovePresetDlg remove;
    m_presets.EnumValueNames(remove.m_names);
    // Nothing chosen removes nothing (an empty name would be the key's default value).
    if (remove.DoModal() != IDOK || remove.m_strChosen.empty()) return;
    if (CWnd* presets = GetDlgItem(kPresets)) {
        std::vector<std::string> items;
        // Rebuilds the combo without the first entry equal to the chosen name; later duplicates
        // stay.
        for (int i = 0; i < presets->GetCount(); ++i) items.push_back(presets->GetLBText(i));
        presets->ResetContent();
        bool removed = false;
        for (const std::string& item : items) {
            if (!removed && item == remove.m_strChosen) {
                removed = true;
                continue;
            }
            presets->AddString(item);
        }
    }
    // The registry value is deleted even when the combo held no matching entry.
    m_presets.DeleteValue(remove.m_strChosen);
}

void CSampleFormatDlg::OnOK() {
    // Invalid input keeps the dialog open, and nothing is written.
    if (!TakeControls()) return;
    WriteDocProfileInt("NewFormatDlg", "SampleRate", m_nSampleRate);
    WriteDocProfileInt("NewFormatDlg", "Resolution", m_nResolution);
    WriteDocProfileInt("NewFormatDlg", "Channels", m_nChannels);
    // Ends the dialog directly, so nothing further is read from the controls.
    EndDialog(IDOK);
}

// ---- format conversion ----------------------------------------------------------------------

CConvertFormatDlg::CConvertFormatDlg(CWnd* parent) : CSampleFormatDlg(IDD, parent) {
    // The base constructor has already read the NewFormatDlg values; these replace them with the
    // conversion dialog's own remembered values.
    m_nSampleRate = GetDocProfileInt("ConvertFormatDlg", "SampleRate", 44100);
    m_nResolution = GetDocProfileInt("ConvertFormatDlg", "Resolution", 16);
    m_nChannels = GetDocProfileInt("ConvertFormatDlg", "Channels", 2);
    // The dither mode is kept as a combo index and restored as one in OnInitDialog.
    m_nDitherMode = GetDocProfileInt("ConvertFormatDlg", "DitherMode", 2);
}

bool CConvertFormatDlg::OnInitDialog() {
    CSampleFormatDlg::OnInitDialog();
    if (CWnd* dither = GetDlgItem(kDither)) dither->SetCurSel(m_nDitherMode);
    return true;
}

void CConvertFormatDlg::OnOK() {
    if (!TakeControls()) return;
    // With no selection, the previous dither mode is kept and stored.
    if (CWnd* dither = GetDlgItem(kDither); dither && dither->GetCurSel() >= 0) m_nDitherMode = dither->GetCurSel();
    WriteDocProfileInt("ConvertFormatDlg", "SampleRate", m_nSampleRate);
    WriteDocProfileInt("ConvertFormatDlg", "Resolution", m_nResolution);
    WriteDocProfileInt("ConvertFormatDlg", "Channels", m_nChannels);
    WriteDocProfileInt("ConvertFormatDlg", "DitherMode", m_nDitherMode);
    EndDialog(IDOK);
}
