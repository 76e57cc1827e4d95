/*
 * Keeps the effect chain (m_chain), a checkbox tree (m_list) that mirrors it item for item, and a
 * preview graph (m_graph) that plays the active wave view's selection through the ticked effects.
 * Every edit (add, remove, drop, tick, open) changes the chain first, then refills or syncs the
 * list, then calls RestartPreview, which rebuilds the graph only while it plays. Apply hands the
 * ticked effects to a CDXFilterTask that the document runs. While the preview plays, a 20 ms timer
 * moves the view's cursor to the graph's position.
 */
#include "editor/ChainerBar.h"

#include <memory>

#include "common/engine/Devices.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/TransformInfoSettings.h"
#include "editor/WaveView.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"
#include "editor/ApplyTransformDlg.h"
#include "processing/DXFilterTask.h"
#include "processing/ProcessingIds.h"
#include "processing/TransformBrowser.h"
#include "services/ExFileDialog.h"
#include "services/AppServices.h"

namespace {

constexpr UINT IDS_CHAIN = 150;          // "Effektkette"
constexpr UINT kPlayPeriodMs = 20;

}  // namespace

CChainerBar::CChainerBar() {
    ON_COMMAND(ID_CHAIN_ADD, OnAdd);
    ON_COMMAND(ID_CHAIN_REMOVE, OnRemove);
    ON_COMMAND(ID_CHAIN_APPLY, OnApply);
    ON_COMMAND(ID_CHAIN_SAVE, OnSave);
    ON_COMMAND(ID_CHAIN_PLAY, OnPlay);
    ON_COMMAND(ID_CHAIN_STOP, OnStop);
    ON_COMMAND(ID_CHAIN_OPEN, OnOpen);
    AddUpdate(ID_CHAIN_ADD, ID_CHAIN_ADD, [](CCmdUI* ui) { ui->Enable(true); });
    AddUpdate(ID_CHAIN_OPEN, ID_CHAIN_OPEN, [](CCmdUI* ui) { ui->Enable(true); });
    // Remove needs a list selection whose index is still inside the chain, because list and chain
    // share indices.
    AddUpdate(ID_CHAIN_REMOVE, ID_CHAIN_REMOVE, [this](CCmdUI* ui) {
        const int p = m_list.GetSelectedIndex();
        ui->Enable(p >= 0 && std::size_t(p) < m_chain.GetCount());
    });
    AddUpdate(ID_CHAIN_APPLY, ID_CHAIN_APPLY, [this](CCmdUI* ui) { ui->Enable(CanApply()); });
    AddUpdate(ID_CHAIN_SAVE, ID_CHAIN_SAVE, [this](CCmdUI* ui) { ui->Enable(m_chain.GetCount() > 0); });
    AddUpdate(ID_CHAIN_PLAY, ID_CHAIN_PLAY, [this](CCmdUI* ui) { ui->Enable(CanPlay()); });
    AddUpdate(ID_CHAIN_STOP, ID_CHAIN_STOP, [this](CCmdUI* ui) { ui->Enable(m_graph.IsRunning()); });
}

// The graph may still be playing when the pane goes; stopping and resetting it here releases the
// effects it holds.
CChainerBar::~CChainerBar() {
    m_graph.Stop();
    m_graph.Reset();
}

int CChainerBar::OnCreate() {
    if (CDockablePane::OnCreate() == -1) return -1;
    // TVS_CHECKBOXES gives each item the tick box that SyncCheckBoxes copies into the records'
    // m_nEnabled.
    if (!m_list.Create(WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES, RECT{}, this, kListId)) return -1;
    m_toolBar.CreateInWindow(this, kToolBarId, kToolBarId);
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    ON_MESSAGE(WM_USER, OnDrop);
    // Posted by OnNotify and PreTranslateMessage, so the tick states are read only after the tree
    // has toggled the box.
    AddMessage(kSyncMessage, [this](WPARAM, LPARAM) {
        SyncCheckBoxes();
        return LRESULT(0);
    });
    return 0;
}

void CChainerBar::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    // The toolbar takes its own height at the top; the list fills the rest, clamped to 0 when the
    // pane is shorter than the toolbar.
    const int h = m_toolBar.GetSafeHwnd() ? m_toolBar.GetBarHeight() : 0;
    if (m_toolBar.GetSafeHwnd()) m_toolBar.MoveWindow(0, 0, cx, h);
    if (m_list.GetSafeHwnd()) m_list.MoveWindow(0, h, cx, std::max(0, cy - h));
}

void CChainerBar::OnDestroy() {
    // The view link is removed before the pointer is cleared, so no SetActiveView arrives for a
    // pane being destroyed; with m_pView null, CanApply and CanPlay return false.
    if (IAppServices* app = GetAppServices()) app->RemoveViewLink(this);
    KillTimer(kPlayTimer);
    m_graph.Stop();
    m_graph.Reset();
    m_pView = nullptr;
    CDockablePane::OnDestroy();
}

// Views that are not wave views give null, which disables play and apply until a wave view becomes
// active.
void CChainerBar::SetActiveView(CView* view) { m_pView = dynamic_cast<CWaveView*>(view); }

// 0 without a view; otherwise the view's selected channels go to both the task and the preview
// graph.
LONG CChainerBar::ChannelMask() const { return m_pView ? m_pView->GetSelectedChannels() : 0; }

bool CChainerBar::CanApply() const {
    CAudioDoc* doc = m_pView ? m_pView->GetAudioDoc() : nullptr;
    if (!doc || doc->HasTask() || m_pView->GetSelection().GetLength() <= 0) return false;
    if (const_cast<CEffectGraph&>(m_graph).IsRunning()) return false;
    // Only ticked effects are applied; with none ticked there is nothing to do.
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i)
        if (m_chain.GetAt(i)->m_nEnabled) return true;
    return false;
}

bool CChainerBar::CanPlay() const {
    CAudioDoc* doc = m_pView ? m_pView->GetAudioDoc() : nullptr;
    // The effects a running task processes must not run in a second stream meanwhile.
    return doc && !doc->HasTask() && !CWaveView::IsOutputPlaying() && m_pView->GetSelection().GetLength() > 0;
}

// ---- the list ---------------------------------------------------------------------------

void CChainerBar::RefillList() {
    // Items are inserted in chain order, so item i stands for record i; SyncCheckBoxes, the
    // selected-index commands and OnDrop all rely on this.
    m_list.DeleteAllItems();
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i) {
        const CTransformInfo* record = m_chain.GetAt(i);
        HTREEITEM item = m_list.InsertItem(record->GetName(), -1, -1);
        m_list.SetCheck(item, record->m_nEnabled != 0);
    }
}

void CChainerBar::SyncCheckBoxes() {
    bool changed = false;
    int i = 0;
    // List items and chain records are walked in step; the walk stops at whichever runs out first.
    for (HTREEITEM item = m_list.GetRootItem(); item; item = m_list.GetNextSiblingItem(item), ++i) {
        if (std::size_t(i) >= m_chain.GetCount()) break;
        CTransformInfo* record = m_chain.GetAt(std::size_t(i));
        const int checked = m_list.GetCheck(item) ? 1 : 0;
        if (checked != record->m_nEnabled) {
            record->m_nEnabled = checked;
            changed = true;
        }
    }
    // The preview is rebuilt only when a tick really changed, so clicks on an item's text don't
    // restart playback.
    if (changed) RestartPreview();
}

LRESULT CChainerBar::OnNotify(WPARAM, LPARAM lParam) {
    const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
    if (!nm || nm->hdr.idFrom != UINT_PTR(kListId)) return 0;
    if (nm->hdr.code == NM_CLICK) {
        // The box has toggled already; the states are read once the click is through.
        if (nm->itemNew) m_list.SelectItem(nm->itemNew);
        PostMessage(kSyncMessage, 0, reinterpret_cast<LPARAM>(nm->itemNew));
    } else if (nm->hdr.code == NM_DBLCLK) {
        OnDoubleClick();
    }
    return 0;
}

bool CChainerBar::PreTranslateMessage(MSG* msg) {
    // Space toggles the focused item's box just as a click does, so it gets the same deferred
    // sync.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE && msg->hwnd == m_list.GetSafeHwnd())
        PostMessage(kSyncMessage, 0, 0);
    return CDockablePane::PreTranslateMessage(msg);
}

LRESULT CChainerBar::OnDrop(WPARAM wParam, LPARAM lParam) {
    if (wParam != CEffectList::kDropNotify) return 0;
    // The drop packs both indices as source * kDropFactor + target, and the division and remainder
    // take them apart.
    const std::size_t source = std::size_t(lParam / CEffectList::kDropFactor);
    const std::size_t target = std::size_t(lParam % CEffectList::kDropFactor);
    if (source >= m_chain.GetCount() || source == target) return 0;
    // The dragged effect goes in front of the one it was dropped on.
    // Without an effect at the target it goes to the head.
    const std::size_t before = target >= m_chain.GetCount() ? 0 : target > source ? target - 1 : target;
    m_chain.InsertBefore(before, m_chain.Detach(source));
    RefillList();
    RestartPreview();
    return 0;
}

void CChainerBar::OnDoubleClick() {
    const int p = m_list.GetSelectedIndex();
    if (p < 0 || std::size_t(p) >= m_chain.GetCount()) return;
    // A record may have no settings window; then the double click does nothing.
    if (CApplyTransformDlg* settings = GetSettingsDialog(*m_chain.GetAt(std::size_t(p)))) {
        settings->ShowWindow(SW_SHOW);
        settings->ShowPages();
    }
}

// ---- commands -----------------------------------------------------------------------------

void CChainerBar::OnAdd() {
    CTransformBrowser browser(AfxGetMainWnd());
    if (browser.DoModal() != IDOK) return;
    auto record = std::make_unique<CTransformInfo>(browser.GetSelectedId());
    // A choice that yields no effect is dropped without a message.
    if (!record->HasEffect()) return;
    const int p = m_list.GetSelectedIndex();
    // The new effect goes in front of the selected one, or at the end when nothing valid is
    // selected.
    if (p >= 0 && std::size_t(p) < m_chain.GetCount())
        m_chain.InsertBefore(std::size_t(p), std::move(record));
    else
        m_chain.AddTail(std::move(record));
    RefillList();
    RestartPreview();
}

void CChainerBar::OnRemove() {
    const int p = m_list.GetSelectedIndex();
    if (p < 0 || std::size_t(p) >= m_chain.GetCount()) return;
    m_chain.RemoveAt(std::size_t(p));
    RefillList();
    RestartPreview();
}

void CChainerBar::OnApply() {
    if (!CanApply()) return;
    CAudioDoc* doc = m_pView->GetAudioDoc();
    const CSection selection = m_pView->GetSelection();
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    auto task = std::make_unique<CDXFilterTask>(LoadResString(IDS_CHAIN), doc->GetWave(), sink, ChannelMask(), selection);
    // The user hears only the ticked effects, so only they are applied.
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i) {
        CTransformInfo* record = m_chain.GetAt(i);
        if (!record->m_nEnabled) continue;
        // Each effect is limited to the selection before the task gets it, so only the selected
        // range is processed.
        record->m_pEffect->SetRange(selection.m_start, selection.m_end);
        task->AddEffect(record->m_pEffect);
    }
    // The task is handed over only when the document has none; otherwise the unique_ptr deletes it
    // at return.
    if (!doc->HasTask()) doc->StartTask(task.release());
}

void CChainerBar::OnSave() {
    if (m_chain.GetCount() == 0) return;
    // Saved chains get the extension "qfc", which OnOpen's filter also uses.
    CExSaveDialog dialog({}, "qfc", LoadResString(IDS_CHAIN_FILTER), AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathWithExtension();
    // A chain the user built is lost when its save fails unseen.
    if (!m_chain.Save(path))
        GetAudioDocHost().ShowMessageText(IDS_CANNOT_SAVE_FILE, FormatText(LoadResString(IDS_CANNOT_SAVE_FILE), {path}),
                                          MB_OK | MB_ICONERROR);
}

void CChainerBar::OnOpen() {
    CExOpenDialog dialog(CExFileDialog::OFN_HIDEREADONLY | CExFileDialog::OFN_FILEMUSTEXIST,
                         LoadResString(IDS_CHAIN_FILTER), nullptr, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return;
    OpenChainFile(dialog.GetPathName());
}

bool CChainerBar::OpenChainFile(const std::string& path) {
    const bool loaded = m_chain.Load(path);
    // After a failed load the chain is empty, and so is the list.
    RefillList();
    RestartPreview();
    if (!loaded) {
        GetAudioDocHost().ShowMessageText(IDS_NOT_A_CHAIN, FormatText(LoadResString(IDS_NOT_A_CHAIN), {path}),
                                          MB_OK | MB_ICONERROR);
        return false;
    }
    if (!m_chain.GetSkipped().empty()) {
        std::string names;
        // The skipped names go one per line into the second argument of the warning.
        for (const std::string& name : m_chain.GetSkipped()) names += (names.empty() ? "" : "\n") + name;
        GetAudioDocHost().ShowMessageText(IDS_CHAIN_LEFT_OUT,
                                          FormatPercentArgs(LoadResString(IDS_CHAIN_LEFT_OUT), {path, names}),
                                          MB_OK | MB_ICONWARNING);
    }
    return true;
}

// ---- play-through -------------------------------------------------------------------------

void CChainerBar::BuildPreview() {
    // Callers reset the graph first; this only adds the ticked effects and builds the graph for
    // the current selection.
    CAudioDoc* doc = m_pView ? m_pView->GetAudioDoc() : nullptr;
    if (!doc) return;
    const CSection selection = m_pView->GetSelection();
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i) {
        CTransformInfo* record = m_chain.GetAt(i);
        if (!record->m_nEnabled) continue;
        // Each effect gets the selection's range, the same way OnApply prepares it.
        record->m_pEffect->SetRange(selection.m_start, selection.m_end);
        m_graph.AddEffect(record->m_pEffect);
    }
    CComQIPtr<IWaveData> audio(doc->GetWave());
    CComQIPtr<IAudioOutputDriver> driver(GetAudioDocHost().GetOutputDriver());
    // A graph that cannot be built stays silent.
    if (audio && driver) m_graph.BuildPreviewGraph(selection, audio, ChannelMask(), driver);
}

void CChainerBar::RestartPreview() {
    if (!m_graph.IsRunning()) return;
    // The position is kept as the pause position, so Resume continues the rebuilt graph where the
    // old one was instead of at the selection's start.
    m_graph.SetPausePosition(m_graph.GetPosition());
    m_graph.Stop();
    m_graph.Reset();
    BuildPreview();
    m_graph.Resume();
}

void CChainerBar::OnPlay() {
    if (!CanPlay()) return;
    // Reset drops any graph left from an earlier play before the effects are added again.
    m_graph.Reset();
    BuildPreview();
    m_graph.Run();
    for (std::size_t i = 0; i < m_chain.GetCount(); ++i)
        if (CApplyTransformDlg* settings = GetSettingsDialog(*m_chain.GetAt(i))) settings->ShowPages();
    SetTimer(kPlayTimer, kPlayPeriodMs);
}

void CChainerBar::OnStop() {
    KillTimer(kPlayTimer);
    m_graph.Stop();
    m_graph.Reset();
    // After stopping, the cursor goes back to the start of the selection.
    if (m_pView) m_pView->SetCursor(m_pView->GetSelection().m_start);
}

void CChainerBar::OnTimer(UINT_PTR id) {
    if (id == kPlayTimer && m_pView)
        if (IWaveDisplayCtrl* display = m_pView->GetDisplay()) display->SetCursor(m_graph.GetPosition());
    CDockablePane::OnTimer(id);
}
