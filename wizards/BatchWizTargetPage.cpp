/*
 * Runs the batch wizard's last page, which writes each setting straight into CBatchWizDoc as its
 * control changes. The constructor binds every control event to a handler. OnInitDialog pushes the
 * starting control values through those same handlers, so the document starts with them. The
 * effect handlers edit the document's CTransformChain and redraw m_effects from it. The preview
 * list is rebuilt on each activation from the document's collected entries, with m_previewEntries
 * kept index for index beside it, and a 100 ms timer polls for the end of the preview. OnNext
 * stops any preview, checks the settings, saves the folder and type to the profile and runs the
 * job in CBatchProcessDlg.
 */
#include "wizards/BatchWizTargetPage.h"

#include <algorithm>
#include <limits>

#include "editor/AudioDocHost.h"
#include "editor/TransformInfoSettings.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "editor/ApplyTransformDlg.h"
#include "processing/ProcessingIds.h"
#include "processing/TransformBrowser.h"
#include "processing/TransformChain.h"
#include "services/ExFileDialog.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizProcessDlg.h"
#include "wizards/RestorationExport.h"
#include "services/WizardMgr.h"
#include "wizards/WizardIds.h"

namespace batchtargetpage {
namespace {

constexpr UINT IDB_LOAD_CHAIN = 354;
constexpr const char* kSection = "General";

// The leading digits as a number; none give 0, more than a LONG holds give its maximum.
LONG ParseRate(const std::string& text) {
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the long long never gets past a LONG's maximum times ten
        // plus nine: "99999999999" stops at its tenth digit and gives the maximum, "48000 Hz"
        // gives 48000 and "" gives 0.
        if (value > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
    }
    return LONG(value);
}

// Turns a page control on or off and has it repainted; an id with no control on the page is
// ignored.
void Enable(CWnd& page, int id, bool on) {
    if (CWnd* item = page.GetDlgItem(id)) {
        item->EnableWindow(on);
        item->Invalidate(true);
    }
}

}  // namespace
}  // namespace batchtargetpage

// WM_NOTIFY carries the effect tree's clicks and WM_USER carries the effect list's drops;
// kSyncChecksMessage is the message OnNotify posts back to the page after a click.
CBatchTargetPage::CBatchTargetPage(CBatchWizDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_pBatchDoc(document) {
    // kMinSize is only the starting floor; OnInitDialog raises it to the layout's natural size.
    SetMinSize(kMinSize);
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    ON_MESSAGE(WM_USER, OnEffectDrop);
    AddMessage(kSyncChecksMessage, [this](WPARAM, LPARAM) {
        SyncEffectChecks();
        return LRESULT(0);
    });
    ON_CBN_SELCHANGE(kTypes, OnTypeChange);
    ON_CBN_SELCHANGE(kBits, OnBitsChange);
    ON_CBN_SELCHANGE(kChannels, OnChannelsChange);
    ON_CBN_SELCHANGE(kDithering, OnDitheringChange);
    ON_EN_CHANGE(kRate, OnRateChange);
    ON_EN_CHANGE(kFolder, OnFolderChange);
    const std::pair<int, void (CBatchTargetPage::*)()> clicks[] = {
        {kBrowse, &CBatchTargetPage::OnBrowse},         {kOptions, &CBatchTargetPage::OnOptions},
        {kPreview, &CBatchTargetPage::OnPreview},       {kAddEffect, &CBatchTargetPage::OnAddEffect},
        {kRemoveEffect, &CBatchTargetPage::OnRemoveEffect}, {kEditEffect, &CBatchTargetPage::OnEditEffect},
        {kLoadChain, &CBatchTargetPage::OnLoadChain},   {kStop, &CBatchTargetPage::OnStopPreview},
        {kKeepFormat, &CBatchTargetPage::OnKeepFormat},
    };
    // Each lambda captures its own copy of the member pointer, so every button calls the handler
    // paired with its id in the table.
    for (const auto& [id, handler] : clicks)
        AddEventSink(id, DISPID_BUTTON_EVENT_CLICK, [this, handler = handler](const ControlEvent&) { (this->*handler)(); });
}

// Children under the document's tree root mean that at least one source entry exists.
bool CBatchTargetPage::CanJumpTo() { return !m_pBatchDoc->m_root.m_children.empty(); }

bool CBatchTargetPage::GetNextCaption(std::string* caption, int* imageId) {
    // Either pointer may be null; only the ones given are filled, and the page always reports a
    // caption.
    if (caption) *caption = LoadResString(IDS_START);
    if (imageId) *imageId = kStartImage;
    return true;
}

bool CBatchTargetPage::OnInitDialog() {
    using namespace batchtargetpage;
    CWizardPage::OnInitDialog();
    // Smaller than the layout, the controls tied to the bottom would slide over those above.
    const SIZE natural = GetNaturalSize();
    SetMinSize(SIZE{std::max<LONG>(kMinSize.cx, natural.cx), std::max<LONG>(kMinSize.cy, natural.cy)});
    m_effects.Create(WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES, TakePlaceholder(kEffects), this, kEffects);
    TakePlaceholderTabPlace(m_effects, kEffects);
    // Not the page's white on blue.
    m_effects.SetColors(RGB(255, 255, 255), RGB(0, 0, 0));

    // Each group of controls gets one anchor value, so the controls of a group follow the page's
    // resizing alike.
    AddAnchor(kEffects, 15);
    for (int id : {int(kPreview), int(kStop), int(kPreviewLabel), int(kTypeLabel), int(kKeepFormat), int(kRateLabel),
                   int(kRateUnit), int(kRate), int(kBitsLabel), int(kBitsUnit), int(kBits), int(kChannelsLabel),
                   int(kChannels), int(kDitherLabel), int(kDithering)})
        AddAnchor(id, 9);
    for (int id : {int(kPreviewList), int(kFormatHeading), int(kTypes), int(kFolderHeading), int(kFolder)})
        AddAnchor(id, 13);
    for (int id : {int(kOptions), int(kBrowse)}) AddAnchor(id, 12);
    const std::pair<int, UINT> images[] = {
        {kAddEffect, IDB_ADD}, {kRemoveEffect, IDB_REMOVE}, {kEditEffect, IDB_EDIT}, {kLoadChain, IDB_LOAD_CHAIN},
        {kPreview, IDB_PREVIEW}, {kStop, IDB_STOP}, {kOptions, IDB_OPTIONS}, {kBrowse, IDB_BROWSE},
    };
    for (const auto& [id, image] : images) SetButtonImage(id, image);
    for (int id : {int(kChainHeading), int(kFormatHeading), int(kFolderHeading)}) SetHeading(id);

    // Bits index 1 is 16 bits and channels index 1 is stereo, by the mappings in OnBitsChange and
    // OnChannelsChange; the handlers called next copy these values and the 44100 rate into the
    // document.
    if (CWnd* dithering = GetDlgItem(kDithering)) dithering->SetCurSel(0);
    if (CWnd* bits = GetDlgItem(kBits)) bits->SetCurSel(1);
    if (CWnd* channels = GetDlgItem(kChannels)) channels->SetCurSel(1);
    SetDlgItemText(kRate, "44100");
    OnRateChange();
    OnBitsChange();
    OnChannelsChange();
    OnDitheringChange();
    // Runs after the format handlers, so the rate, bits, channels and dithering controls start
    // disabled when the document already has m_keepFormat set.
    ShowKeepFormat();
    EnableBack(true);
    EnableNext(true);

    if (CWnd* types = GetDlgItem(kTypes)) {
        for (const filterstring::Entry& entry : filterstring::Split(BuildExportFilterString()))
            types->AddString(entry.description);
        // A missing or zero value means the first type.
        const int chosen = std::max(1, GetDocProfileInt(kSection, "LastSaveFilter", 1)) - 1;
        // A stored 3 selects index 2, or index 0 when only two types are listed. OnNext stores the
        // selection plus one, so a lost selection (CB_ERR) is stored as 0 and read back as the
        // first type.
        types->SetCurSel(chosen < types->GetCount() ? chosen : 0);
    }
    // The folder saved in the profile wins, and the music folder is only the fallback; the
    // document is set here directly, without relying on the edit control's change notification.
    std::string folder = GetDocProfileString(kSection, "LastAudioDir");
    if (folder.empty()) folder = GetMusicFolder();
    m_pBatchDoc->m_targetFolder = folder;
    SetDlgItemText(kFolder, folder);
    // Called after the type list is filled, so the document's extension and export filter match
    // the type shown.
    OnTypeChange();
    FillEffectList();
    UpdatePreviewControls();
    return true;
}

void CBatchTargetPage::OnDestroy() {
    // Killed first, so no preview tick reaches the page after its window is gone.
    KillTimer(kPreviewTimer);
    CWizardPage::OnDestroy();
}

void CBatchTargetPage::OnSetActive() { FillPreviewList(); }

// Goes to the source page by its id, not to the page before this one in order.
void CBatchTargetPage::OnBack() { m_pManager->SetActivePage(kSourcePageId); }

// ---- file type and format -------------------------------------------------------------------

std::string CBatchTargetPage::GetSelectedExtension() const {
    CWnd* types = GetDlgItem(kTypes);
    const int index = types ? types->GetCurSel() : CB_ERR;
    // CB_ERR is negative, so no selection or a missing combo box gives an empty extension.
    return index >= 0 ? FileTypeExtension(types->GetLBText(index)) : std::string();
}

void CBatchTargetPage::OnTypeChange() {
    // Releasing the old filter first means that a type without an extension leaves the document
    // with no filter, not the previous type's filter.
    m_pBatchDoc->m_exportFilter.Release();
    m_pBatchDoc->m_extension = GetSelectedExtension();
    if (!m_pBatchDoc->m_extension.empty()) m_pBatchDoc->m_exportFilter = CreateExportFilter(m_pBatchDoc->m_extension);
    VARIANT_BOOL has = VARIANT_FALSE;
    if (m_pBatchDoc->m_exportFilter) m_pBatchDoc->m_exportFilter->HasSettings(CComBSTR(m_pBatchDoc->m_extension), &has);
    // Without a filter there is nothing to set either.
    batchtargetpage::Enable(*this, kOptions, has != VARIANT_FALSE);
}

void CBatchTargetPage::OnOptions() {
    IExportFilter* filter = m_pBatchDoc->m_exportFilter;
    if (!filter) return;
    CComBSTR extension(m_pBatchDoc->m_extension);
    VARIANT_BOOL has = VARIANT_FALSE;
    filter->HasSettings(extension, &has);
    if (has)
        filter->ShowSettings(extension, GetSafeHwnd());
    else
        AfxMessageBox(IDS_NO_SETTINGS, MB_OK);
}

void CBatchTargetPage::ShowKeepFormat() {
    const bool keep = m_pBatchDoc->m_keepFormat;
    SetOptionValue(kKeepFormat, keep);
    for (int id : {int(kRate), int(kBits), int(kChannels), int(kDithering)}) batchtargetpage::Enable(*this, id, !keep);
}

void CBatchTargetPage::OnKeepFormat() {
    // Toggles the document's flag instead of reading the check box; ShowKeepFormat then redraws
    // the box and the format controls from the document.
    m_pBatchDoc->m_keepFormat = !m_pBatchDoc->m_keepFormat;
    ShowKeepFormat();
}

// Reparsed on every edit; any text after the leading digits is ignored.
void CBatchTargetPage::OnRateChange() { m_pBatchDoc->m_rate = batchtargetpage::ParseRate(GetDlgItemText(kRate)); }

void CBatchTargetPage::OnBitsChange() {
    CWnd* bits = GetDlgItem(kBits);
    const int index = bits ? bits->GetCurSel() : CB_ERR;
    // Index to bit depth: 0 gives 8, 1 gives 16, 2 gives 24 and 3 gives 32. With no selection the
    // document keeps its previous value.
    if (index >= 0) m_pBatchDoc->m_bits = SHORT(8 * (index + 1));
}

void CBatchTargetPage::OnChannelsChange() {
    CWnd* channels = GetDlgItem(kChannels);
    const int index = channels ? channels->GetCurSel() : CB_ERR;
    // Index 0 gives mono, 2 gives 6 channels and 3 gives 8 channels; index 1 and every other
    // value, no selection included, give stereo.
    m_pBatchDoc->m_channels = index == 0 ? 1 : index == 2 ? 6 : index == 3 ? 8 : 2;
}

void CBatchTargetPage::OnDitheringChange() {
    CWnd* dithering = GetDlgItem(kDithering);
    const int index = dithering ? dithering->GetCurSel() : CB_ERR;
    // The index is stored as it is; no selection leaves the document unchanged.
    if (index >= 0) m_pBatchDoc->m_dithering = SHORT(index);
}

// ---- target folder --------------------------------------------------------------------------

void CBatchTargetPage::OnFolderChange() { m_pBatchDoc->m_targetFolder = GetDlgItemText(kFolder); }

void CBatchTargetPage::OnBrowse() {
    CFolderDialog dialog(GetDlgItemText(kFolder));
    if (dialog.DoModal() != IDOK) return;
    m_pBatchDoc->m_targetFolder = dialog.GetFolderPath();
    SetDlgItemText(kFolder, dialog.GetFolderPath());
}

// ---- effects --------------------------------------------------------------------------------

void CBatchTargetPage::FillEffectList() {
    // Before OnInitDialog creates the m_effects window there is nothing to fill; OnInitDialog
    // calls this again once the window exists.
    if (m_effects.GetSafeHwnd()) m_effects.ShowChain(m_pBatchDoc->m_chain);
}

void CBatchTargetPage::ShowEffectSettings(std::size_t index) {
    // When no settings dialog comes back, nothing is shown.
    if (CApplyTransformDlg* settings = GetSettingsDialog(*m_pBatchDoc->m_chain.GetAt(index))) {
        settings->ShowWindow(SW_SHOW);
        settings->ShowPages();
    }
}

void CBatchTargetPage::OnAddEffect() {
    CTransformBrowser browser(AfxGetMainWnd());
    if (browser.DoModal() != IDOK) return;
    auto record = std::make_unique<CTransformInfo>(browser.GetSelectedId());
    // A record without an effect is dropped, and the chain stays as it was.
    if (!record->HasEffect()) return;
    CTransformChain& chain = m_pBatchDoc->m_chain;
    const int selected = m_effects.GetSelectedIndex();
    std::size_t index = chain.GetCount();
    // Inserts before the selected effect, or appends when no valid effect is selected. With three
    // effects and index 1 selected, the new effect takes index 1 and the old one moves to 2; with
    // none selected it goes to index 3.
    if (selected >= 0 && std::size_t(selected) < chain.GetCount()) index = std::size_t(selected);
    chain.InsertBefore(index, std::move(record));
    FillEffectList();
    // The settings of the new effect open right away, at the index where it was inserted.
    ShowEffectSettings(index);
}

void CBatchTargetPage::OnRemoveEffect() {
    const int selected = m_effects.GetSelectedIndex();
    // With no selection, or an index beyond the chain, nothing is removed.
    if (selected < 0 || std::size_t(selected) >= m_pBatchDoc->m_chain.GetCount()) return;
    m_pBatchDoc->m_chain.RemoveAt(std::size_t(selected));
    FillEffectList();
}

void CBatchTargetPage::OnEditEffect() {
    const int selected = m_effects.GetSelectedIndex();
    if (selected < 0 || std::size_t(selected) >= m_pBatchDoc->m_chain.GetCount()) return;
    ShowEffectSettings(std::size_t(selected));
}

void CBatchTargetPage::OnLoadChain() {
    CExOpenDialog dialog(CExFileDialog::OFN_HIDEREADONLY | CExFileDialog::OFN_FILEMUSTEXIST,
                         LoadResString(IDS_CHAIN_FILTER), nullptr, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathName();
    CTransformChain& chain = m_pBatchDoc->m_chain;
    const bool loaded = chain.Load(path);
    // Redrawn before the result is checked, so the list shows whatever the chain holds after Load,
    // whether it succeeded or not.
    FillEffectList();
    if (!loaded) {
        AfxMessageBoxFormatted(IDS_NOT_A_CHAIN, FormatText(LoadResString(IDS_NOT_A_CHAIN), {path}), MB_OK | MB_ICONERROR);
        return;
    }
    // A batch run without effects the user meant to apply must not go unnoticed.
    if (chain.GetSkipped().empty()) return;
    std::string names;
    // The skipped effect names are joined one per line for the warning.
    for (const std::string& name : chain.GetSkipped()) names += (names.empty() ? "" : "\n") + name;
    AfxMessageBoxFormatted(IDS_CHAIN_LEFT_OUT, FormatPercentArgs(LoadResString(IDS_CHAIN_LEFT_OUT), {path, names}),
                           MB_OK | MB_ICONWARNING);
}

LRESULT CBatchTargetPage::OnEffectDrop(WPARAM wParam, LPARAM lParam) {
    if (wParam != CEffectList::kDropNotify) return 0;
    CTransformChain& chain = m_pBatchDoc->m_chain;
    // lParam packs both positions as from * kDropFactor + to.
    const std::size_t from = std::size_t(lParam / CEffectList::kDropFactor);
    const std::size_t to = std::size_t(lParam % CEffectList::kDropFactor);
    // A drop onto itself, or from a position outside the chain, does nothing.
    if (from >= chain.GetCount() || from == to) return 0;
    std::unique_ptr<CTransformInfo> record = chain.Detach(from);
    // In front of the effect it was dropped on; at the head when that is none.
    const std::size_t before = to >= chain.GetCount() + 1 ? 0 : to > from ? to - 1 : to;
    chain.InsertBefore(before, std::move(record));
    FillEffectList();
    return 0;
}

LRESULT CBatchTargetPage::OnNotify(WPARAM, LPARAM lParam) {
    const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
    // Only notifications from the effect tree are handled; all others return 0.
    if (!nm || nm->hdr.idFrom != UINT_PTR(kEffects)) return 0;
    if (nm->hdr.code == NM_CLICK) {
        // The box has toggled already; the states are read once the click is through.
        if (nm->itemNew) m_effects.SelectItem(nm->itemNew);
        PostMessage(kSyncChecksMessage, 0, reinterpret_cast<LPARAM>(nm->itemNew));
    } else if (nm->hdr.code == NM_DBLCLK) {
        // A double click edits the selected effect, the same as the Edit button.
        OnEditEffect();
    }
    return 0;
}

void CBatchTargetPage::SyncEffectChecks() {
    // The preview plays what the run would apply.
    if (!m_effects.ReadChecks(m_pBatchDoc->m_chain) || !m_pBatchDoc->IsPreviewRunning()) return;
    // Stopping and starting again replays the entry selected in the preview list, now with the new
    // checks.
    OnStopPreview();
    OnPreview();
}

// ---- preview --------------------------------------------------------------------------------

void CBatchTargetPage::FillPreviewList() {
    CWnd* list = GetDlgItem(kPreviewList);
    if (!list) return;
    // The old selection index is kept when it still fits the rebuilt list; otherwise the first
    // item is selected.
    const int remembered = list->GetCurSel();
    list->ResetContent();
    // Cleared together with the list, so each item index still names the entry at the same index
    // in m_previewEntries.
    m_previewEntries.clear();
    m_pBatchDoc->CollectEntries(m_previewEntries, nullptr, std::string(), false);
    for (const CBatchTreeEntry* entry : m_previewEntries) list->AddString(entry->m_name);
    list->SetCurSel(remembered >= 0 && remembered < int(m_previewEntries.size()) ? remembered : 0);
    UpdatePreviewControls();
}

void CBatchTargetPage::UpdatePreviewControls() {
    const bool running = m_pBatchDoc->IsPreviewRunning();
    // Only empty folders: nothing to play.
    batchtargetpage::Enable(*this, kPreview, !running && !m_previewEntries.empty());
    // While a preview plays, only Stop is enabled and the list cannot be changed.
    batchtargetpage::Enable(*this, kPreviewList, !running);
    batchtargetpage::Enable(*this, kStop, running);
}

void CBatchTargetPage::OnPreview() {
    CWnd* list = GetDlgItem(kPreviewList);
    const int index = list ? list->GetCurSel() : CB_ERR;
    // A selection outside m_previewEntries starts nothing, but the controls are still refreshed.
    if (index >= 0 && std::size_t(index) < m_previewEntries.size()) {
        m_pBatchDoc->StartPreview(m_previewEntries[std::size_t(index)]);
        // The page learns that the preview has ended only through OnTimer, so it polls the
        // document every 100 ms.
        SetTimer(kPreviewTimer, 100);
    }
    UpdatePreviewControls();
}

void CBatchTargetPage::OnStopPreview() {
    KillTimer(kPreviewTimer);
    m_pBatchDoc->StopPreview();
    UpdatePreviewControls();
}

void CBatchTargetPage::OnTimer(UINT_PTR id) {
    // Other timers go to the base page.
    if (id != kPreviewTimer) return CWizardPage::OnTimer(id);
    // While the preview still plays, the timer keeps ticking; once it has stopped, the timer is
    // killed and the buttons are reset.
    if (m_pBatchDoc->IsPreviewRunning()) return;
    KillTimer(kPreviewTimer);
    UpdatePreviewControls();
}

// ---- start ----------------------------------------------------------------------------------

void CBatchTargetPage::OnNext() {
    // The run's tasks use the chain's effects: no preview may play them meanwhile.
    OnStopPreview();
    // When the settings check fails, the page stays and nothing is written to the profile.
    if (!m_pBatchDoc->CheckRunSettings()) return;
    CBatchProcessDlg dialog(m_pBatchDoc, AfxGetMainWnd());
    // The folder and type are saved before the dialog runs, so they are remembered even when the
    // run is cancelled.
    WriteDocProfileString(batchtargetpage::kSection, "LastAudioDir", GetDlgItemText(kFolder));
    if (CWnd* types = GetDlgItem(kTypes))
        WriteDocProfileInt(batchtargetpage::kSection, "LastSaveFilter", types->GetCurSel() + 1);
    if (dialog.DoModal() != IDOK) {
        // When the dialog is cancelled, the cancel is passed to the document and the page stays.
        m_pBatchDoc->CancelRun();
        return;
    }
    // A failed run keeps the wizard open, with the job as it was, for another start.
    if (!m_pBatchDoc->RunFailed()) m_pManager->Close();
}
