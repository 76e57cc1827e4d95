// The apply-effect dialog: pages, presets, preview and bypass.
#include "editor/ApplyTransformDlg.h"

#include <algorithm>

#include "common/PresetFailure.h"
#include "common/engine/Devices.h"
#include "common/engine/VstHost.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WorkArea.h"
#include "editor/ProcessingDialogs.h"
#include "services/ExFileDialog.h"
#include "processing/ProcessingIds.h"

namespace {

constexpr UINT IDS_FORMAT_REFUSED = 246;
constexpr UINT IDS_FXP_FILTER = 263;
constexpr UINT IDR_PRESET_MENU = 275;
constexpr UINT IDR_VST_PRESET_MENU = 276;
constexpr LCID kGerman = 0x0407;
constexpr LONG kNoSettingsHeight = 28;
constexpr const char* kNoSettingsText = "Dieser Effekt hat keine Einstellungen.";
// Room kept for a window manager's frame and title bar not measured yet, and the least
// room a page is cut to.
constexpr SIZE kFrameReserve{16, 48};
constexpr SIZE kSmallestPage{200, 120};

RECT ChildRect(CWnd& parent, CWnd* child) {
    RECT r = child->GetWindowRect();
    parent.ScreenToClient(r);
    return r;
}

// The right and bottom edge of the dialog's controls.
SIZE ChildrenExtent(CWnd& parent) {
    SIZE extent{0, 0};
    for (CWnd* child : parent.GetChildren()) {
        if (!child) continue;
        const RECT r = ChildRect(parent, child);
        extent.cx = std::max(extent.cx, r.right);
        extent.cy = std::max(extent.cy, r.bottom);
    }
    return extent;
}

// Moves by (dx, dy) and grows by (dw, dh).
void Shift(CWnd& parent, int id, int dx, int dy, int dw = 0, int dh = 0) {
    CWnd* child = parent.GetDlgItem(id);
    if (!child) return;
    const RECT r = ChildRect(parent, child);
    child->MoveWindow(r.left + dx, r.top + dy, r.Width() + dw, r.Height() + dh);
}

}  // namespace

// The pages' site: the dialog never asks a page to apply; pages change the effect.
class CApplyTransformDlg::Site : public ComObject<Site, IPropertyPageSite> {
public:
    HRESULT OnStatusChange(DWORD) override { return S_OK; }
    HRESULT GetLocaleID(LCID* locale) override {
        if (!locale) return E_POINTER;
        *locale = kGerman;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
};

CApplyTransformDlg::CApplyTransformDlg(IUnknown* data, const CSection& section, LONG channelMask, IUnknown* effect,
                                       bool loadLastSettings, const CLSID& clsid)
    : CBaseDialog(data ? IDD_MODAL : IDD_SETTINGS),
      m_section(section),
      m_pData(data),
      m_pEffect(effect),
      m_clsid(clsid),
      m_nChannelMask(channelMask),
      m_presets(effect, clsid) {
    ON_CONTROL(TCN_SELCHANGE, kTabs, OnTabChanged);
    ON_BN_CLICKED(kPreview, OnPreview);
    ON_CBN_SELCHANGE(kPresets, OnPresetSelected);
    ON_BN_CLICKED(kMore, OnMoreCommand);
    ON_BN_CLICKED(kBypass, OnBypass);
    ON_COMMAND(kAddPreset, OnAddPreset);
    ON_COMMAND(kRemovePreset, OnRemovePreset);
    ON_COMMAND(kSaveProgram, OnSaveProgram);
    ON_COMMAND(kLoadProgram, OnLoadProgram);
    m_site = MakeComObject<Site>().p;

    if (m_pData) {
        CComQIPtr<IEditableWave> wave(m_pData);
        SHORT bits = 16;
        if (wave && SUCCEEDED(wave->GetResolution(&bits))) m_graph.SetOutputBits(bits);
        CComQIPtr<IWaveData> audio(m_pData);
        CComQIPtr<IAudioOutputDriver> driver(GetAudioDocHost().GetOutputDriver());
        m_graph.AddEffect(effect);
        // Without a player there is nothing to preview through; that is no refusal.
        if (audio && driver && !m_graph.BuildPreviewGraph(section, audio, channelMask, driver)) {
            m_bFormatRefused = true;
            return;
        }
    }

    CAUUID classes;
    if (CComQIPtr<ISpecifyPropertyPages> specify(effect); specify) specify->GetPages(&classes);
    if (CComQIPtr<IAudioTransform> transform(effect); transform) {
        CAUUID own;
        if (SUCCEEDED(transform->GetPages(&own))) {
            CoTaskMemFree(classes.pElems);
            classes = own;
        }
    }
    CComPtr<IUnknown> object(effect);
    if (CComQIPtr<IPageProvider> provider(effect); provider) {
        CComPtr<IUnknown> given;
        if (SUCCEEDED(provider->GetPageObject(&given)) && given) object = given;
    }
    for (ULONG i = 0; i < classes.cElems; ++i) {
        CComPtr<IPropertyPage> page;
        if (FAILED(page.CoCreateInstance(classes.pElems[i], nullptr, CLSCTX_INPROC_SERVER)) || !page) continue;
        page->SetPageSite(m_site);
        IUnknown* objects[] = {object.p};
        page->SetObjects(1, objects);
        PROPPAGEINFO info;
        std::string title;
        if (SUCCEEDED(page->GetPageInfo(&info))) {
            title = info.pszTitle ? win::Utf16ToUtf8(reinterpret_cast<const char16_t*>(info.pszTitle)) : std::string();
            CoTaskMemFree(info.pszTitle);
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
        }
        m_pages.push_back(page);
        m_titles.push_back(title);
    }
    CoTaskMemFree(classes.pElems);
    m_nCurrentPage = 0;
    if (loadLastSettings) m_presets.LoadPreset(CEffectPresets::LastSettingsBaseKey(), CEffectPresets::kLastSettingsName);
}

CApplyTransformDlg::~CApplyTransformDlg() {
    StopPreview();
    DeactivatePage();
    for (auto& page : m_pages) {
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
    }
    m_pages.clear();
    m_graph.Reset();
}

// The shown page takes its windows down itself, before the dialog's own children go:
// each page window is destroyed once, by its page, whichever tab shows.
void CApplyTransformDlg::DeactivatePage() {
    if (m_bActivated && m_nCurrentPage < int(m_pages.size())) m_pages[std::size_t(m_nCurrentPage)]->Deactivate();
    m_bActivated = false;
}

void CApplyTransformDlg::OnDestroy() {
    StopPreview();
    DeactivatePage();
    CBaseDialog::OnDestroy();
}

void CApplyTransformDlg::StopPreview() {
    if (m_graph.IsRunning()) m_graph.Stop();
}

bool CApplyTransformDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (m_bFormatRefused) {
        GetAudioDocHost().ShowMessageById(IDS_FORMAT_REFUSED);
        OnCancel();
        return true;
    }
    // The first page comes up before the layout: a plug-in's editor tells its size only
    // once it is open (asked before, some open a whole second editor to answer).
    if (!m_pages.empty()) {
        CWnd* marker = GetDlgItem(kPageArea);
        const RECT provisional = marker ? ChildRect(*this, marker) : RECT{0, 0, 0, 0};
        m_pages[0]->Activate(GetSafeHwnd(), &provisional, FALSE);
        m_bActivated = true;
    }
    LayOutPages();
    if (m_bActivated) m_pages[0]->Move(&m_pageArea);
    FillPresets();
    if (m_pData) {
        CComQIPtr<IAudioOutputDriver> driver(GetAudioDocHost().GetOutputDriver());
        VARIANT_BOOL playing = VARIANT_FALSE;
        const bool busy = driver && SUCCEEDED(driver->IsPlaying(&playing)) && playing == VARIANT_TRUE;
        if (CWnd* preview = GetDlgItem(kPreview)) preview->EnableWindow(driver && !busy && m_graph.GetPlayer());
    }
    return true;
}

void CApplyTransformDlg::LayOutPages() {
    CWnd* tabs = GetDlgItem(kTabs);
    LONG width = 0, height = 0;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (tabs) tabs->AddString(m_titles[i]);
        PROPPAGEINFO info;
        if (SUCCEEDED(m_pages[i]->GetPageInfo(&info))) {
            width = std::max(width, info.size.cx);
            height = std::max(height, info.size.cy);
            CoTaskMemFree(info.pszTitle);
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
        }
    }
    if (tabs && !m_pages.empty()) tabs->SetCurSel(0);
    CWnd* marker = GetDlgItem(kPageArea);
    // An effect without settings (a plug-in without controls) says so in the page area.
    if (m_pages.empty() && marker) {
        height = kNoSettingsHeight;
        marker->SetWindowText(kNoSettingsText);
    }
    RECT area = marker ? ChildRect(*this, marker) : RECT{0, 0, 0, 0};
    // The pages start below the tab strip: GTK's is taller than the layout allows for, and
    // a page laid over it hid which tab is selected.
    LONG drop = 0;
    if (tabs && marker && !m_pages.empty()) {
        RECT display = tabs->GetClientRect();
        tabs->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
        drop = std::max<LONG>(0, ChildRect(*this, tabs).top + display.top - area.top);
    }
    // The dialog stays within the display's work area: a page larger than the room its
    // own rows leave is cut to it and scrolls inside (an editor taller than the screen
    // put OK and Cancel out of reach).
    if (const RECT work = GetWorkArea(*this); !m_pages.empty() && work.Width() > 0 && work.Height() > 0) {
        const RECT outer = GetWindowRect(), inner = GetClientRect();
        // The window manager's frame may not be known before the window is first shown.
        const LONG frameX = std::max<LONG>(outer.Width() - inner.Width(), kFrameReserve.cx);
        const LONG frameY = std::max<LONG>(outer.Height() - inner.Height(), kFrameReserve.cy);
        width = std::min(width, std::max(kSmallestPage.cx, work.Width() - frameX - (inner.Width() - area.Width())));
        height = std::min(height, std::max(kSmallestPage.cy, work.Height() - frameY - inner.Height() - drop));
    }
    int dx = std::max(0, int(width - area.Width()));
    // The dialog is at least as wide as its tabs: a narrow editor left the strip so narrow
    // that the other tab hid behind its scroll arrows.
    if (RECT last{}; tabs && !m_pages.empty() &&
                     tabs->SendMessage(TCM_GETITEMRECT, WPARAM(m_pages.size() - 1), reinterpret_cast<LPARAM>(&last)))
        dx = std::max(dx, int(last.right - ChildRect(*this, tabs).Width()));
    area.right += dx;
    area.top += drop;
    area.bottom = area.top + height;
    m_pageArea = area;
    if (m_pages.empty() && marker) {
        marker->MoveWindow(area.left, area.top + 6, area.Width(), height - 6);
        marker->ShowWindow(SW_SHOW);
    }
    // The layout's own margin below and right of its lowest and rightmost controls stays.
    const RECT client = GetClientRect();
    const SIZE used = ChildrenExtent(*this);
    const LONG marginX = std::max<LONG>(0, client.Width() - used.cx);
    const LONG marginY = std::max<LONG>(0, client.Height() - used.cy);
    if (m_nChannelMask != 0 && m_pData) {
        Shift(*this, IDOK, dx, height + drop);
        Shift(*this, IDCANCEL, dx, height + drop);
        Shift(*this, kPreview, 0, height + drop);
        Shift(*this, kBypass, 0, height + drop);
    }
    Shift(*this, kTabs, 0, 0, dx, height + drop);
    Shift(*this, kMore, dx, 0);
    Shift(*this, kPresets, 0, 0, dx, 0);
    // The client area takes the pages and every control moved for them, whatever frame
    // the window manager puts around it, and the grown dialog sits in the middle again.
    const SIZE now = ChildrenExtent(*this);
    SetClientSize(int(std::max<LONG>({client.Width() + dx, now.cx + marginX, area.right + marginX})),
                  int(std::max<LONG>({client.Height() + height + drop, now.cy + marginY, area.bottom + marginY})));
    CenterWindow();
}

void CApplyTransformDlg::ShowPages() {
    for (auto& page : m_pages) page->Show(SW_SHOW);
}

void CApplyTransformDlg::FillPresets() {
    CWnd* combo = GetDlgItem(kPresets);
    const std::vector<std::string> entries = m_presets.ListEntries(&m_nBuiltInPresets);
    if (!combo) return;
    combo->ResetContent();
    for (const std::string& entry : entries) combo->AddString(entry);
}

void CApplyTransformDlg::OnPresetSelected() {
    CWnd* combo = GetDlgItem(kPresets);
    if (!combo || combo->GetCurSel() < 0) return;
    m_presets.Select(combo->GetCurSel(), m_nBuiltInPresets);
    ShowEffectValues();
}

void CApplyTransformDlg::ShowEffectValues() {
    if (m_bActivated && m_nCurrentPage < int(m_pages.size())) m_pages[std::size_t(m_nCurrentPage)]->Show(SW_SHOW);
}

void CApplyTransformDlg::OnMoreCommand() {
    const MenuResource* menu = AppResources().FindMenu(m_presets.IsVst() ? IDR_VST_PRESET_MENU : IDR_PRESET_MENU);
    CWnd* button = GetDlgItem(kMore);
    if (!menu || menu->items.empty() || !button) return;
    const RECT r = button->GetWindowRect();
    // The chosen command comes back to this dialog as WM_COMMAND.
    TrackPopupMenu(menu->items.front(), POINT{r.left, r.bottom}, this);
}

void CApplyTransformDlg::OnAddPreset() {
    CAddPresetDlg add(std::string(), this);
    if (add.DoModal() != IDOK) return;
    const HRESULT hr = m_presets.SavePreset(m_presets.GetBaseKey(), add.m_strName, false);
    FillPresets();
    if (FAILED(hr))
        GetAudioDocHost().ShowMessageText(IDS_PRESET_NOT_SAVED, CEffectPresets::NotSavedText(add.m_strName, hr),
                                          MB_OK | MB_ICONERROR);
}

void CApplyTransformDlg::OnRemovePreset() {
    CRemovePresetDlg remove(this);
    remove.m_names = m_presets.UserPresetNames();
    if (remove.DoModal() != IDOK || remove.m_strChosen.empty()) return;
    m_presets.RemovePreset(remove.m_strChosen);
    FillPresets();
}

void CApplyTransformDlg::OnSaveProgram() {
    CComQIPtr<IVSTTransform> vst(m_pEffect);
    if (!vst) return;
    CExSaveDialog dialog({}, "fxp", LoadResString(IDS_FXP_FILTER), this);
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathWithExtension();
    if (vst->SaveProgram(PathBstr(path)) != S_OK)
        AfxMessageBoxFormatted(IDS_CANNOT_SAVE_FILE, FormatText(LoadResString(IDS_CANNOT_SAVE_FILE), {path}));
}

void CApplyTransformDlg::OnLoadProgram() {
    CComQIPtr<IVSTTransform> vst(m_pEffect);
    if (!vst) return;
    CExOpenDialog dialog(CExFileDialog::OFN_HIDEREADONLY | CExFileDialog::OFN_FILEMUSTEXIST,
                         LoadResString(IDS_FXP_FILTER), nullptr, this);
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathName();
    if (vst->LoadProgram(PathBstr(path)) != S_OK)
        AfxMessageBoxFormatted(IDS_CANNOT_LOAD, FormatText(LoadResString(IDS_CANNOT_LOAD), {path}));
    else
        ShowEffectValues();  // the plug-in tells no page of a program loaded
}

void CApplyTransformDlg::OnPreview() {
    if (!m_pData || !m_graph.GetPlayer()) return;
    CWnd* button = GetDlgItem(kPreview);
    if (m_graph.IsRunning()) {
        if (button) button->SetWindowText(LoadResString(IDS_PREVIEW));
        m_graph.Stop();
    } else {
        if (button) button->SetWindowText(LoadResString(IDS_STOP_PREVIEW));
        m_graph.Run();
    }
}

void CApplyTransformDlg::OnBypass() {
    if (!m_pData) return;
    CWnd* box = GetDlgItem(kBypass);
    m_graph.SetChannelMask(box && box->GetCheck() == BST_CHECKED ? 0 : m_nChannelMask);
}

void CApplyTransformDlg::OnTabChanged() {
    CWnd* tabs = GetDlgItem(kTabs);
    const int index = tabs ? tabs->GetCurSel() : -1;
    if (!m_bActivated || index < 0 || index >= int(m_pages.size()) || index == m_nCurrentPage) return;
    m_pages[std::size_t(m_nCurrentPage)]->Deactivate();
    m_pages[std::size_t(index)]->Activate(GetSafeHwnd(), &m_pageArea, FALSE);
    m_pages[std::size_t(index)]->Show(SW_SHOW);
    m_nCurrentPage = index;
}

void CApplyTransformDlg::OnOK() {
    StopPreview();
    m_presets.SavePreset(CEffectPresets::LastSettingsBaseKey(), CEffectPresets::kLastSettingsName, true);
    if (m_pData) m_graph.Reset();
    CBaseDialog::OnOK();
}

void CApplyTransformDlg::OnCancel() {
    StopPreview();
    if (m_pData) m_graph.Reset();
    CBaseDialog::OnCancel();
}
