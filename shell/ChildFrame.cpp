/*
 * Runs the child frame around each document view. It picks a status-bar pane set from the kind of
 * its first view, fills each pane from the active view through update-UI handlers, and sets the
 * window title. ShowTaskPanes swaps in the task name, progress bar, percent and remaining-time
 * panes while a document's task runs, and ShowViewPanes brings back the view panes. The percent
 * also drives the taskbar progress. The remaining-time estimate reads a clock that SetClock can
 * replace for all frames, and measures pace from the first progress read after the task panes
 * appear.
 */
#include "shell/ChildFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cd/CDProjectDoc.h"
#include "editor/AnalysisView.h"
#include "editor/AudioDoc.h"
#include "common/TimeString.h"
#include "editor/AudioDocIds.h"
#include "multitrack/MultitrackDoc.h"
#include "platform/ui/Resources.h"
#include "platform/win/Taskbar.h"
#include "processing/Task.h"
#include "shell/ChildStatusText.h"
#include "wizards/WizardView.h"

using namespace childstatus;

namespace {

constexpr int kStatusBarId = 200;
constexpr UINT IDS_EMPTY_RECORDING = 213;

// One clock for all frames. While it is empty, Now reads the steady clock.
std::function<std::uint64_t()>& Clock() {
    static std::function<std::uint64_t()> clock;
    return clock;
}

}  // namespace

CChildFrame::CChildFrame() {
    ON_UPDATE_COMMAND_UI(kPaneSelection, OnUpdateSelection);
    ON_UPDATE_COMMAND_UI(kPaneView, OnUpdateView);
    ON_UPDATE_COMMAND_UI(kPaneCursor, OnUpdateCursor);
    ON_UPDATE_COMMAND_UI(kPaneProperties, OnUpdateProperties);
    ON_UPDATE_COMMAND_UI(kPaneTracks, OnUpdateTracks);
    ON_UPDATE_COMMAND_UI(kPaneSignature, OnUpdateSignature);
    ON_UPDATE_COMMAND_UI(kPaneTempo, OnUpdateTempo);
    ON_UPDATE_COMMAND_UI(kPaneTaskName, OnUpdateTaskName);
    ON_UPDATE_COMMAND_UI(kPanePercent, OnUpdatePercent);
    ON_UPDATE_COMMAND_UI(kPaneRemaining, OnUpdateRemaining);
}

// Replaces the clock for every frame. An empty function goes back to the steady clock.
void CChildFrame::SetClock(std::function<std::uint64_t()> clock) { Clock() = std::move(clock); }

// Milliseconds, used only for differences in the remaining-time estimate.
std::uint64_t CChildFrame::Now() {
    if (Clock()) return Clock()();
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Null when the frame has no child with the first pane's ID, or that child is not a view.
CView* CChildFrame::FirstView() const { return dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST)); }

// The first match wins, in this order. A null view gives Other.
CChildFrame::ViewKind CChildFrame::KindOf(CView* view) const {
    if (dynamic_cast<CWaveView*>(view)) return ViewKind::Wave;
    if (dynamic_cast<CMultitrackView*>(view)) return ViewKind::Multitrack;
    if (dynamic_cast<CCDProjectView*>(view)) return ViewKind::CDProject;
    if (dynamic_cast<IAnalysisView*>(view)) return ViewKind::Analysis;
    if (dynamic_cast<CWizardView*>(view)) return ViewKind::Wizard;
    return ViewKind::Other;
}

int CChildFrame::OnCreate() {
    if (CMDIChildWnd::OnCreate() == -1) return -1;
    const ViewKind kind = KindOf(FirstView());
    // Wizard frames get no status bar, so hasStatusBar_ stays false and the task-pane calls skip
    // the bar.
    if (kind == ViewKind::Wizard) return 0;
    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE, kStatusBarId)) return -1;
    hasStatusBar_ = true;
    switch (kind) {
    case ViewKind::Multitrack:
        SetPanes({kPaneView, kPaneCursor, kPaneSignature, kPaneTempo, kPaneProperties}, kPaneProperties);
        break;
    case ViewKind::CDProject:
        SetPanes({kPaneTracks, kPaneProperties}, kPaneProperties);
        break;
    case ViewKind::Analysis:
    case ViewKind::Other:
        SetPanes({kPaneProperties}, kPaneProperties);
        break;
    default:
        // Wave views, and any other kind not listed above, get the selection, view, cursor and
        // properties panes.
        SetPanes({kPaneSelection, kPaneView, kPaneCursor, kPaneProperties}, kPaneProperties);
        break;
    }
    return 0;
}

void CChildFrame::SetPanes(const std::vector<UINT>& ids, UINT stretched) {
    m_wndStatusBar.SetIndicators(ids);
    // The stretched pane takes the width the others leave.
    m_wndStatusBar.SetPaneStyle(m_wndStatusBar.CommandToIndex(stretched), SBPS_STRETCH);
    // The default texts only size the panes: what they show comes before they are seen.
    m_wndStatusBar.UpdatePanes(this);
    m_wndStatusBar.Invalidate(true);
    m_wndStatusBar.UpdateWindow();
}

SIZE CChildFrame::GetMinTrackSize() const {
    CView* view = FirstView();
    // With no view, or a view without a peer, no minimum size is imposed.
    if (!view || !view->GetPeer()) return SIZE{0, 0};
    // Wizard frames need more room than the other kinds.
    return KindOf(view) == ViewKind::Wizard ? SIZE{640, 460} : SIZE{200, 150};
}

void CChildFrame::OnUpdateFrameTitle(bool addToTitle) {
    CMDIChildWnd::OnUpdateFrameTitle(addToTitle);
    CView* view = GetActiveView() ? GetActiveView() : FirstView();
    CDocument* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    const ViewKind kind = KindOf(view);
    // The windows of a document with several are numbered, as the framework's title does.
    const std::string number = m_nWindow > 0 ? ":" + std::to_string(m_nWindow) : std::string();
    // Only wave and analysis views get their own title. Other kinds keep the one the base call
    // set.
    if (kind == ViewKind::Wave) {
        SetWindowText(doc->GetTitle() + number);
    } else if (kind == ViewKind::Analysis) {
        std::string title = doc->GetTitle();
        switch (dynamic_cast<IAnalysisView*>(view)->GetAnalysisKind()) {
        case IAnalysisView::Kind::Spectrogram: title += LoadResString(IDS_SPECTROGRAM); break;
        case IAnalysisView::Kind::Wavelet: title += LoadResString(IDS_WAVELET); break;
        case IAnalysisView::Kind::Other: break;
        }
        SetWindowText(title + number);
    }
}

void CChildFrame::ShowTaskPanes() {
    taskPanes_ = true;
    // Resets the estimator: the first remaining-time update shows at once. A startProgress_ of -1
    // means no progress has been read yet, and a lastBarPercent_ of -1 forces the first bar
    // update.
    remainingDue_ = true;
    lastRemaining_ = 0;
    taskStart_ = Now();
    startProgress_ = -1.0;
    lastBarPercent_ = -1;
    if (hasStatusBar_) {
        SetPanes({kPaneTaskName, kPaneProgressBar, kPanePercent, kPaneRemaining}, kPaneTaskName);
        // Enables the progress bar in pane 1 of the new set, with a range of 100.
        m_wndStatusBar.EnablePaneProgressBar(1, 100);
    }
    win::SetTaskbarProgress(true, 0.0);
}

void CChildFrame::ShowViewPanes() {
    taskPanes_ = false;
    // The wave-view pane set comes back whatever kind of view the frame holds.
    if (hasStatusBar_) SetPanes({kPaneSelection, kPaneView, kPaneCursor, kPaneProperties}, kPaneProperties);
    win::SetTaskbarProgress(false, 0.0);
}

// ---- pane texts ---------------------------------------------------------------------------------

namespace {

// Fills `setup` from the wave or multitrack document behind the view. Other views, or views
// without a document, return false and leave `setup` as constructed.
bool InitTimeStringOf(CView* view, CTimeString& setup) {
    if (auto* wave = dynamic_cast<CWaveView*>(view)) {
        if (CAudioDoc* doc = wave->GetAudioDoc()) {
            doc->InitTimeString(setup);
            return true;
        }
    } else if (auto* session = dynamic_cast<CMultitrackView*>(view)) {
        if (CMultitrackDoc* doc = session->GetMultitrackDoc()) {
            doc->InitTimeString(setup);
            return true;
        }
    }
    return false;
}

}  // namespace

void CChildFrame::OnUpdateSelection(CCmdUI* ui) {
    ui->Enable(true);
    auto* wave = dynamic_cast<CWaveView*>(GetActiveView());
    CTimeString setup;
    // Without an active wave view with a document, the pane is blanked.
    if (!wave || !InitTimeStringOf(wave, setup)) return ui->SetText({});
    const CSection selection = wave->GetSelection();
    ui->SetText(SelectionText(setup, selection.m_start, selection.m_end));
}

void CChildFrame::OnUpdateView(CCmdUI* ui) {
    ui->Enable(true);
    CView* view = GetActiveView();
    CTimeString setup;
    // The return value is ignored: other views format their range with the default setup.
    InitTimeStringOf(view, setup);
    CSection range;
    if (auto* wave = dynamic_cast<CWaveView*>(view))
        range = wave->GetViewRange();
    else if (auto* session = dynamic_cast<CMultitrackView*>(view))
        range = session->GetViewRange();
    ui->SetText(ViewText(setup, range.m_start, range.m_end));
}

void CChildFrame::OnUpdateCursor(CCmdUI* ui) {
    ui->Enable(true);
    CView* view = GetActiveView();
    CTimeString setup;
    const bool known = InitTimeStringOf(view, setup);
    std::int64_t cursor = 0;
    if (auto* wave = dynamic_cast<CWaveView*>(view))
        cursor = wave->GetCursor();
    else if (auto* session = dynamic_cast<CMultitrackView*>(view))
        cursor = session->GetCursor();
    // A null setup tells CursorText that no document's time format applies.
    ui->SetText(CursorText(known ? &setup : nullptr, cursor));
}

void CChildFrame::OnUpdateProperties(CCmdUI* ui) {
    ui->Enable(true);
    CView* view = GetActiveView();
    std::string text;
    if (auto* wave = dynamic_cast<CWaveView*>(view)) {
        // A recording of length 0 shows the empty-recording text instead of its format.
        text = wave->GetLength() != 0 ? wave->GetFormatText() : LoadResString(IDS_EMPTY_RECORDING);
    } else if (auto* cd = dynamic_cast<CCDProjectView*>(view)) {
        const CCDProjectDoc* doc = cd->GetProjectDoc();
        text = CDLengthText(doc ? doc->GetTotalLength() : 0);
    } else if (auto* analysis = dynamic_cast<IAnalysisView*>(view)) {
        text = analysis->GetCursorText();
    }
    ui->SetText(text);
}

void CChildFrame::OnUpdateTracks(CCmdUI* ui) {
    ui->Enable(true);
    auto* cd = dynamic_cast<CCDProjectView*>(GetActiveView());
    ui->SetText(cd ? cd->GetSelectionText() : std::string());
}

void CChildFrame::OnUpdateSignature(CCmdUI* ui) {
    ui->Enable(true);
    auto* session = dynamic_cast<CMultitrackView*>(GetActiveView());
    CMultitrackDoc* doc = session ? session->GetMultitrackDoc() : nullptr;
    ui->SetText(doc ? SignatureText(doc->m_nBeatsPerBar, doc->m_nBeatUnit) : std::string());
}

void CChildFrame::OnUpdateTempo(CCmdUI* ui) {
    ui->Enable(true);
    auto* session = dynamic_cast<CMultitrackView*>(GetActiveView());
    CMultitrackDoc* doc = session ? session->GetMultitrackDoc() : nullptr;
    ui->SetText(doc ? TempoText(doc->m_fTempo) : std::string());
}

// Only a wave view's document can report a task. Every other view gives null.
IAudioTask* CChildFrame::RunningTask() const {
    auto* wave = dynamic_cast<CWaveView*>(GetActiveView());
    CAudioDoc* doc = wave ? wave->GetAudioDoc() : nullptr;
    return doc && doc->HasTask() ? doc->GetTask() : nullptr;
}

void CChildFrame::OnUpdateTaskName(CCmdUI* ui) {
    IAudioTask* task = RunningTask();
    // Without a running task, the task panes are left neither enabled nor changed.
    if (!task) return;
    ui->Enable(true);
    ui->SetText(TaskNameText(task->GetDescription()));
}

void CChildFrame::OnUpdatePercent(CCmdUI* ui) {
    IAudioTask* task = RunningTask();
    if (!task) return;
    ui->Enable(true);
    const double progress = task->GetProgress();
    ui->SetText(PercentText(progress));
    win::SetTaskbarProgress(true, progress);
    const int percent = ProgressPercent(progress);
    // The bar is redrawn only when the whole percent changes, not on every update.
    if (hasStatusBar_ && percent != lastBarPercent_) {
        lastBarPercent_ = percent;
        m_wndStatusBar.SetPaneProgress(m_wndStatusBar.CommandToIndex(kPaneProgressBar), percent);
    }
}

void CChildFrame::OnUpdateRemaining(CCmdUI* ui) {
    IAudioTask* task = RunningTask();
    if (!task) return;
    ui->Enable(true);
    const std::uint64_t now = Now();
    // The estimate changes at most once a second, so it can be read.
    if (!remainingDue_ && now - lastRemaining_ < 1000) return;
    remainingDue_ = false;
    lastRemaining_ = now;
    const double progress = task->GetProgress();
    // The task may have run a while before its panes came: the pace is taken from here.
    if (startProgress_ < 0.0) {
        // Example: a task already at 0.4 when the panes first read it counts its pace from 0.4 and
        // from this moment. A negative or non-finite reading counts as 0.
        startProgress_ = std::isfinite(progress) ? std::max(progress, 0.0) : 0.0;
        taskStart_ = now;
    }
    ui->SetText(RemainingText(RemainingMs(now - taskStart_, progress, startProgress_)));
}
