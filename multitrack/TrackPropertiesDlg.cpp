/*
 * Edits one track's (or the master's) keyed values. Refresh copies the name, colour hue, panning
 * and the mixer's channel count into the controls. OnApply writes the name and hue back between
 * the mixer's BeginEdit and EndEdit, while pan moves are written as they happen. The effect chain
 * is loaded into m_chain from the track's effects value, shown in m_tree by FillEffectTree and
 * written back whole by StoreEffects after each add or remove. SetTrack and SetMixer may run
 * before the window exists; Refresh and FillEffectTree then return early and OnInitDialog repeats
 * the work.
 */
#include "multitrack/TrackPropertiesDlg.h"

#include <cstring>

#include "multitrack/MultitrackIds.h"
#include "multitrack/SessionValues.h"
#include "platform/controls/PannerControl.h"
#include "platform/ui/Resources.h"
#include "platform/win/Color.h"
#include "editor/ApplyTransformDlg.h"
#include "editor/TransformInfoSettings.h"
#include "processing/TransformBrowser.h"

using namespace sessionvalues;

namespace {
// Runs the call only when the dialog item exists and its hosted control answers the interface;
// otherwise nothing happens.
template <class Interface, class Call>
void WithControl(CWnd& dialog, int id, Call call) {
    CWnd* item = dialog.GetDlgItem(id);
    CComQIPtr<Interface> control(item ? item->GetControlUnknown() : nullptr);
    if (control) call(control.p);
}
}  // namespace

CTrackPropertiesDlg::CTrackPropertiesDlg() : CDialog(IDD) {
    ON_BN_CLICKED(kApply, OnApply);
    ON_BN_CLICKED(kAdd, OnAdd);
    ON_BN_CLICKED(kRemove, OnRemove);
    ON_BN_CLICKED(kEdit, OnEdit);
    ON_EVENT(kPanner, DISPID_PANNER_EVENT_MOVED, OnPanChanged);
    ON_MESSAGE(WM_NOTIFY, OnNotify);
}

// The tree is destroyed and the chain emptied before the dialog window itself goes.
CTrackPropertiesDlg::~CTrackPropertiesDlg() {
    if (m_tree.GetSafeHwnd()) m_tree.DestroyWindow();
    m_chain.RemoveAll();
    if (GetSafeHwnd()) DestroyWindow();
}

COLORREF CTrackPropertiesDlg::MakeTrackColor(int hue) { return win::ColorHLSToRGB(WORD(hue), 140, 200); }

const std::vector<COLORREF>& CTrackPropertiesDlg::Palette() {
    static const std::vector<COLORREF> palette = [] {
        std::vector<COLORREF> colors;
        // Built once on first use; integer division gives hues such as 240 × 5 ÷ 32 = 37, spanning
        // 0 to 232.
        for (int k = 0; k < 32; ++k) colors.push_back(MakeTrackColor(240 * k / 32));
        return colors;
    }();
    return palette;
}

void CTrackPropertiesDlg::SetTrack(IKeyedValues* track) {
    m_pTrack = track;
    // Reloading the effects replaces the previous track's chain; filling the tree waits for the
    // window when it does not exist yet.
    Refresh();
    LoadEffects();
    FillEffectTree();
}

void CTrackPropertiesDlg::SetMixer(IMixer* mixer) {
    m_pMixer = mixer;
    Refresh();
}

bool CTrackPropertiesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    RECT none{};
    m_tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, none, this, kTree);
    // The tree is created with an empty rectangle and then moved onto the template's placeholder
    // item of the same id, taking its place on screen.
    if (CWnd* place = GetDlgItem(kTree); place && place != &m_tree) {
        RECT r = place->GetWindowRect();
        ScreenToClient(r);
        m_tree.MoveWindow(r);
    }
    if (m_pTrack) {
        LoadEffects();
        FillEffectTree();
    }
    const std::vector<COLORREF>& palette = Palette();
    WithControl<IColorBarCtrl>(*this, kColorBar,
                               [&](IColorBarCtrl* bar) { bar->SetColors(palette.data(), LONG(palette.size())); });
    Refresh();
    return true;
}

void CTrackPropertiesDlg::Refresh() {
    if (!GetSafeHwnd()) return;
    // A track value that also answers IMixer is the master: the title changes and the name field
    // is disabled.
    CComQIPtr<IMixer> master(m_pTrack);
    SetWindowText(LoadResString(master ? mtids::IDS_MASTER_PROPERTIES : mtids::IDS_TRACK_PROPERTIES));
    if (CWnd* name = GetDlgItem(kName)) name->EnableWindow(!master);
    SHORT hue = 0;
    // A missing or wrong-sized colour value leaves hue 0.
    ReadFixed(m_pTrack.p, kColourKey, &hue);
    WithControl<IColorBarCtrl>(*this, kColorBar, [&](IColorBarCtrl* bar) { bar->SelectColor(MakeTrackColor(hue)); });
    Panning pan;
    // Without a stored panning, the defaults (0, 0, mode −1) are shown.
    if (!ReadFixed(m_pTrack.p, kPanningKey, &pan)) pan = Panning{};
    WithControl<IPannerCtrl>(*this, kPanner, [&](IPannerCtrl* panner) {
        panner->SetX(pan.x);
        panner->SetY(pan.y);
        panner->SetMode(SHORT(pan.mode));
        CComQIPtr<IKeyedValues> mixerValues(m_pMixer);
        ULONG size = 0;
        // The channel count sits at bytes 4–5 of the render format, after the int32 rate, so at
        // least 8 bytes must be present before it is read.
        if (mixerValues && SUCCEEDED(mixerValues->GetValueSize(kRenderFormatKey, &size)) && size >= 8) {
            const std::vector<unsigned char> bytes = ReadBytes(mixerValues, kRenderFormatKey);
            std::int16_t channels = 0;
            std::memcpy(&channels, bytes.data() + 4, 2);
            panner->SetChannels(channels);
        }
    });
    SetDlgItemText(kName, ReadText(m_pTrack, kNameKey));
}

void CTrackPropertiesDlg::OnApply() {
    if (!m_pTrack || !m_pMixer) return;
    const std::string name = GetDlgItemText(kName);
    COLORREF color = 0;
    bool chosen = false;
    WithControl<IColorBarCtrl>(*this, kColorBar,
                               [&](IColorBarCtrl* bar) { chosen = bar->GetSelectedColor(&color) == S_OK; });
    // Name and colour go into one edit so they undo together; when the track or the mixer is
    // missing, Apply returns before this.
    m_pMixer->BeginEdit(-1, CComBSTR(LoadResString(mtids::IDS_TRACK_PROPERTIES_CHANGED)));
    if (chosen) {
        WORD hue = 0, luminance = 0, saturation = 0;
        // Only the hue of the chosen colour is stored; luminance and saturation are dropped, and
        // MakeTrackColor rebuilds them for display.
        win::ColorRGBToHLS(color, &hue, &luminance, &saturation);
        SetShort(m_pTrack, kColourKey, SHORT(hue));
    }
    SetName(m_pTrack, name);
    m_pMixer->EndEdit();
}

void CTrackPropertiesDlg::OnOK() {
    OnApply();
    if (IsModal())
        CDialog::OnOK();
    else
        ShowWindow(SW_HIDE);
}

void CTrackPropertiesDlg::OnCancel() {
    if (IsModal())
        CDialog::OnCancel();
    else
        ShowWindow(SW_HIDE);
}

void CTrackPropertiesDlg::OnPanChanged(const ControlEvent& event) {
    if (!m_pTrack || event.args.size() < 3) return;
    auto floatOf = [&](std::size_t i) {
        CComVariant v(event.args[i]);
        return SUCCEEDED(v.ChangeType(VT_R4)) ? v.fltVal : 0.0f;
    };
    // The args are x, y and mode; a non-numeric x or y becomes 0, and the mode passes through
    // SHORT, keeping its low 16 bits.
    const Panning pan{floatOf(0), floatOf(1), std::int32_t(SHORT(event.Long(2)))};
    m_pTrack->SetValue(kPanningKey, &pan, sizeof pan);
    // The value is written outside any edit, and the event lets the mixer react to the track's new
    // panning.
    if (m_pMixer) m_pMixer->FireEvent(kPanningEvent, m_pTrack);
}

// ---- the effect chain ---------------------------------------------------------------------

void CTrackPropertiesDlg::LoadEffects() {
    m_chain.RemoveAll();
    const std::vector<unsigned char> bytes = ReadBytes(m_pTrack, kEffectsKey);
    // Only whole entries are read: a trailing partial entry is ignored, and a missing value leaves
    // the chain empty.
    for (std::size_t at = 0; at + sizeof(EffectEntry) <= bytes.size(); at += sizeof(EffectEntry)) {
        EffectEntry entry;
        std::memcpy(&entry, bytes.data() + at, sizeof entry);
        m_chain.AddTail(std::make_unique<CTransformInfo>(entry.transform, entry.clsid));
    }
}

void CTrackPropertiesDlg::FillEffectTree() {
    if (!m_tree.GetSafeHwnd()) return;
    m_tree.DeleteAllItems();
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i) m_tree.InsertItem(m_chain.GetAt(i)->GetName(), 0, 0);
}

void CTrackPropertiesDlg::StoreEffects() {
    if (!m_pTrack) return;
    std::vector<EffectEntry> entries;
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i) {
        CTransformInfo* info = m_chain.GetAt(i);
        // Entries without an effect object are left out of the stored value but stay in the chain
        // and the tree.
        if (!info->m_pEffect) continue;
        info->m_pEffect.p->AddRef();  // the value takes one reference per entry
        entries.push_back({info->m_clsid, info->m_pEffect.p});
    }
    // An empty chain stores a zero-length value.
    m_pTrack->SetValue(kEffectsKey, entries.data(), ULONG(entries.size() * sizeof(EffectEntry)));
}

int CTrackPropertiesDlg::GetSelectedIndex() const { return m_tree.GetSelectedIndex(); }

bool CTrackPropertiesDlg::ChooseEffect(std::string* id) {
    CTransformBrowser browser(this);
    if (browser.DoModal() != IDOK || browser.GetSelectedId().empty()) return false;
    *id = browser.GetSelectedId();
    return true;
}

void CTrackPropertiesDlg::ShowEffectSettings(CTransformInfo& effect) {
    if (CApplyTransformDlg* settings = GetSettingsDialog(effect)) {
        settings->ShowWindow(SW_SHOW);
        settings->ShowPages();
    }
}

void CTrackPropertiesDlg::OnAdd() {
    std::string id;
    if (!ChooseEffect(&id)) return;
    auto info = std::make_unique<CTransformInfo>(id);
    if (!info->HasEffect()) return;
    const RenderFormat format = ReadRenderFormat(m_pMixer);
    // Without a mixer render format, Init gets rate 0 and 0 channels.
    info->m_pEffect->Init(format.rate, format.channels);
    // The reference stays valid after the move, because only the owning pointer changes hands.
    CTransformInfo& added = *info;
    const int selected = GetSelectedIndex();
    // The new effect goes before the selected one, or last when nothing is selected.
    if (selected >= 0)
        m_chain.InsertBefore(std::size_t(selected), std::move(info));
    else
        m_chain.AddTail(std::move(info));
    FillEffectTree();
    StoreEffects();
    // The tree and the stored value are updated before the settings window opens.
    ShowEffectSettings(added);
}

void CTrackPropertiesDlg::OnRemove() {
    const int selected = GetSelectedIndex();
    if (selected < 0) return;
    m_chain.RemoveAt(std::size_t(selected));
    FillEffectTree();
    StoreEffects();
}

void CTrackPropertiesDlg::OnEdit() {
    const int selected = GetSelectedIndex();
    if (selected >= 0) ShowEffectSettings(*m_chain.GetAt(std::size_t(selected)));
}

LRESULT CTrackPropertiesDlg::OnNotify(WPARAM, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A double-click in the effect tree acts like the Edit button.
    if (header && header->hwndFrom == m_tree.GetSafeHwnd() && header->code == NM_DBLCLK) OnEdit();
    return 0;
}
