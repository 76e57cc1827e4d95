// The wave view's transport, edit-mode, zoom and cursor commands.
#include <algorithm>
#include <vector>

#include "editor/AudioDoc.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "editor/WaveViewRules.h"
#include "editor/ZoomBar.h"

// ---- transport ----------------------------------------------------------------------------------

void CWaveView::OnPlay() {
    // OnPlay, OnPlayLoop and OnPlayAll differ only in the two arguments passed to Play; each does
    // nothing while output already plays.
    if (IsOutputPlaying() || !m_pDisplay) return;
    m_pDisplay->Play(1, 0);
}

void CWaveView::OnPlayLoop() {
    // The loop play also needs a non-empty selection, the same test OnUpdatePlayLoop applies.
    if (IsOutputPlaying() || GetSelection().GetLength() <= 0 || !m_pDisplay) return;
    m_pDisplay->Play(1, 1);
}

void CWaveView::OnPlayAll() {
    if (IsOutputPlaying() || !m_pDisplay) return;
    m_pDisplay->Play(0, 0);
}

// These update handlers do not test m_pDisplay; without a display the handlers simply return.
void CWaveView::OnUpdatePlay(CCmdUI* ui) { ui->Enable(!IsOutputPlaying()); }

void CWaveView::OnUpdatePlayLoop(CCmdUI* ui) { ui->Enable(!IsOutputPlaying() && GetSelection().GetLength() > 0); }

void CWaveView::EndWinding() {
    // Returning early avoids killing a timer that was never set; resetting the state lets rewind
    // and fast forward be chosen again.
    if (m_nWindState == kNotWinding) return;
    KillTimer(kWindTimer);
    m_nWindState = kNotWinding;
}

void CWaveView::OnStop() {
    // Winding ends first so the 20 ms timer stops moving the cursor before the display stops.
    EndWinding();
    if (m_pDisplay) m_pDisplay->Stop();
}

void CWaveView::OnPause() {
    EndWinding();
    if (m_pDisplay) m_pDisplay->Pause();
}

// Stop and Pause are enabled while winding too, as they are the only way to end it.
void CWaveView::OnUpdateStopPause(CCmdUI* ui) { ui->Enable(IsPlaying() || m_nWindState != kNotWinding); }

void CWaveView::StartWinding(int state) {
    // Playback pauses before winding starts; SetTimer with the same id replaces a running timer,
    // so a repeated command in the same direction just restarts the 20 ms ticks.
    if (m_pDisplay) m_pDisplay->Pause();
    SetTimer(kWindTimer, kWindTimerMs);
    m_nWindState = state;
}

void CWaveView::OnRewind() {
    // The direction changes only after Stop or Pause.
    if (m_nWindState == kFastForwarding) return;
    StartWinding(kRewinding);
}

void CWaveView::OnFastForward() {
    // As with rewinding, fast forwarding is refused while rewinding.
    if (m_nWindState == kRewinding) return;
    StartWinding(kFastForwarding);
}

void CWaveView::OnUpdateRewind(CCmdUI* ui) {
    // Rewind is disabled while fast forwarding and checked while rewinding, mirroring OnRewind's
    // guard; OnUpdateFastForward is the same the other way round.
    ui->Enable(m_nWindState != kFastForwarding);
    ui->SetCheck(m_nWindState == kRewinding ? 1 : 0);
}

void CWaveView::OnUpdateFastForward(CCmdUI* ui) {
    ui->Enable(m_nWindState != kRewinding);
    ui->SetCheck(m_nWindState == kFastForwarding ? 1 : 0);
}

// ---- edit modes -----------------------------------------------------------------------------------

void CWaveView::OnSelectMode() {
    if (!m_pDisplay) return;
    // Each mode sets both flags so that zoom and scrub are never on together; select mode clears
    // both.
    m_pDisplay->SetZoomMode(0);
    m_pDisplay->SetScrubMode(0);
}

void CWaveView::OnZoomMode() {
    if (!m_pDisplay) return;
    m_pDisplay->SetZoomMode(1);
    m_pDisplay->SetScrubMode(0);
}

void CWaveView::OnScrubMode() {
    if (!m_pDisplay) return;
    m_pDisplay->SetScrubMode(1);
    m_pDisplay->SetZoomMode(0);
}

// The radio marks follow GetEditMode rather than the flags set here.
void CWaveView::OnUpdateSelectMode(CCmdUI* ui) { ui->SetRadio(GetEditMode() == kSelectMode); }
void CWaveView::OnUpdateZoomMode(CCmdUI* ui) { ui->SetRadio(GetEditMode() == kZoomMode); }
void CWaveView::OnUpdateScrubMode(CCmdUI* ui) { ui->SetRadio(GetEditMode() == kScrubMode); }

// ---- zoom ------------------------------------------------------------------------------------------

void CWaveView::OnZoomIn() {
    // Zooming in stops once 100 frames or fewer are visible; zooming out stops once the whole
    // length is shown.
    if (m_pDisplay && GetViewRange().GetLength() > 100) m_pDisplay->ZoomIn();
}

void CWaveView::OnZoomOut() {
    if (m_pDisplay && GetViewRange().GetLength() < GetLength()) m_pDisplay->ZoomOut();
}

void CWaveView::OnViewAll() {
    if (!m_pDisplay) return;
    m_pDisplay->SetViewStart(0);
    m_pDisplay->SetViewEnd(GetLength());
}

void CWaveView::OnViewSelection() {
    const CSection selection = GetSelection();
    // A selection of one frame or none is not shown on its own.
    if (!m_pDisplay || selection.GetLength() <= 1) return;
    m_pDisplay->SetViewStart(selection.m_start);
    m_pDisplay->SetViewEnd(selection.m_end);
}

void CWaveView::GoBackInViewHistory() {
    if (m_viewHistory.empty() || !m_pDisplay) return;
    CSection last = m_viewHistory.back();
    // The entry is popped before the range is set, because setting it may add a new entry that
    // would otherwise be the one removed.
    m_viewHistory.pop_back();
    // The stored range is fitted into the audio's current length before it is applied.
    last.MoveInto(CSection(0, GetLength()));
    // Setting the range fires the display's view events, which may add to the history.
    m_pDisplay->SetViewStart(last.m_start);
    m_pDisplay->SetViewEnd(last.m_end);
}

void CWaveView::OnViewLast() { GoBackInViewHistory(); }

void CWaveView::OnToolAll() {
    if (!m_pDisplay) return;
    // Only zoom and select modes act; in scrub mode the command does nothing, and OnUpdateToolAll
    // disables it there.
    switch (GetEditMode()) {
    case kZoomMode:
        OnViewAll();
        break;
    case kSelectMode:
        // The channel selection stays as it is.
        m_pDisplay->SetSelectionStart(0);
        m_pDisplay->SetSelectionEnd(GetLength());
        break;
    default:
        break;
    }
}

void CWaveView::OnToolBack() {
    switch (GetEditMode()) {
    case kZoomMode:
        GoBackInViewHistory();
        break;
    case kSelectMode:
        GoBackInSelectionHistory();
        break;
    default:
        break;
    }
}

void CWaveView::OnVerticalZoom() {
    CZoomBar* bar = CZoomBar::FindMainZoomBar();
    if (!bar || !m_pDisplay) return;
    // The new vertical zoom comes from the main zoom bar; kHintAll then makes every view of the
    // document redraw.
    m_pDisplay->SetVerticalZoom(bar->GetVerticalZoom());
    if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, CAudioDoc::kHintAll, nullptr);
}

void CWaveView::OnUpdateZoomIn(CCmdUI* ui) { ui->Enable(GetViewRange().GetLength() > 100); }

void CWaveView::OnUpdateZoomOut(CCmdUI* ui) { ui->Enable(GetViewRange().GetLength() < GetLength()); }

void CWaveView::OnUpdateViewSelection(CCmdUI* ui) {
    const CSection selection = GetSelection();
    // Enabled only when the view is not already the selection and the selection is longer than one
    // frame, matching OnViewSelection's guard.
    ui->Enable(!(GetViewRange() == selection) && selection.GetLength() > 1);
}

void CWaveView::OnUpdateViewLast(CCmdUI* ui) { ui->Enable(!m_viewHistory.empty()); }

void CWaveView::OnUpdateToolAll(CCmdUI* ui) {
    switch (GetEditMode()) {
    case kSelectMode:
        // Enabled only when the selection or view is not already the whole length.
        ui->Enable(GetSelection().GetLength() != GetLength());
        break;
    case kZoomMode:
        ui->Enable(GetViewRange().GetLength() != GetLength());
        break;
    default:
        ui->Enable(false);
        break;
    }
}

void CWaveView::OnUpdateToolBack(CCmdUI* ui) {
    switch (GetEditMode()) {
    case kSelectMode:
        ui->Enable(!m_selectionHistory.empty());
        break;
    case kZoomMode:
        ui->Enable(!m_viewHistory.empty());
        break;
    default:
        ui->Enable(false);
        break;
    }
}

// ---- cursor -----------------------------------------------------------------------------------------

void CWaveView::OnCursorStart() { SetCursor(0); }
void CWaveView::OnCursorEnd() { SetCursor(GetLength()); }
void CWaveView::OnCursorSelectionStart() { SetCursor(GetSelection().m_start); }
void CWaveView::OnCursorSelectionEnd() { SetCursor(GetSelection().m_end); }

// Each cursor command is disabled when the cursor is already at its target.
void CWaveView::OnUpdateCursorStart(CCmdUI* ui) { ui->Enable(GetCursor() != 0); }
void CWaveView::OnUpdateCursorEnd(CCmdUI* ui) { ui->Enable(GetCursor() != GetLength()); }
void CWaveView::OnUpdateCursorSelectionStart(CCmdUI* ui) { ui->Enable(GetCursor() != GetSelection().m_start); }
void CWaveView::OnUpdateCursorSelectionEnd(CCmdUI* ui) { ui->Enable(GetCursor() != GetSelection().m_end); }

void CWaveView::MoveToAnchor(bool forwards) {
    CAudioDoc* doc = GetAudioDoc();
    CComQIPtr<IAnchorList> anchors(doc ? doc->GetWave() : nullptr);
    if (!anchors || !m_pDisplay) return;
    // Markers, regions (by their start) and sampler loops all count.
    std::vector<std::int64_t> positions;
    LONGLONG pos = 0;
    anchors->GetHeadPosition(&pos);
    while (pos != 0) {
        CComPtr<IBaseAnchor> anchor;
        LONGLONG at = 0;
        if (SUCCEEDED(anchors->GetAt(pos, &anchor)) && anchor && SUCCEEDED(anchor->GetPosition(&at)))
            positions.push_back(at);
        // A failed GetNext may leave the position unchanged, so the loop stops rather than reading
        // the same anchor forever.
        if (FAILED(anchors->GetNext(&pos))) break;
    }
    const std::int64_t cursor = GetCursor();
    const std::int64_t d = waveview::NearestAnchorDistance(positions, cursor, forwards);
    // With cursor 1000 and anchors at 400, 1500 and 3000, forwards gives d 500 and the cursor
    // moves to 1500; with no anchor d is 0 and the cursor stays.
    SetCursor(forwards ? cursor + d : cursor - d);
}

void CWaveView::OnNextMarker() { MoveToAnchor(true); }
void CWaveView::OnPreviousMarker() { MoveToAnchor(false); }
