// The wave view's selection, channel and editing commands, and audio dropped on the
// display.
#include <limits>

#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/DocumentDialogs.h"
#include "editor/UndoBar.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "editor/WaveViewRules.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "processing/BasicTasks.h"
#include "processing/MergeTask.h"
#include "editor/ProcessingDialogs.h"

namespace {

// Zero in every field means no usable audio: a channel count of 0 makes ClipboardFitsAfterFormat
// false, and a length of 0 makes CanPaste false.
struct AudioFormat {
    LONG rate = 0;
    SHORT channels = 0;
    std::int64_t length = 0;
};

// Reads rate, channel count and length through IWaveData; a null pointer or an object without that
// interface gives the all-zero AudioFormat.
AudioFormat FormatOf(IUnknown* wave) {
    AudioFormat f;
    CComQIPtr<IWaveData> data(wave);
    if (!data) return f;
    data->GetFormat(&f.rate, &f.channels);
    LONGLONG length = 0;
    data->GetLength(&length);
    f.length = length;
    return f;
}

// Makes an empty editable wave to copy into; on a failed creation the pointer comes back null, and
// every caller checks for that before copying.
CComPtr<IEditableWave> NewWave() {
    CComPtr<IEditableWave> wave;
    if (FAILED(wave.CoCreateInstance(CLSID_EditableWave))) wave.Release();
    return wave;
}

}  // namespace

// Wraps the change in BeginEdit/EndEdit with the text of the string resource descriptionId, then
// repaints every view with kHintAll; with no document nothing runs.
template <class Change>
void CWaveView::Edit(UINT descriptionId, Change change) {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc) return;
    IEditableWave* wave = doc->GetWave();
    CComBSTR description(LoadResString(descriptionId));
    wave->BeginEdit(1, description);
    change(wave);
    wave->EndEdit();
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintAll, nullptr);
}

// Runs the change inside the document's MoveAnchorsWith for section, which names the range the
// change alters: the removed range for cut and delete, or an empty range at the insert point for
// paste and silence.
template <class Change>
void CWaveView::EditAudio(UINT descriptionId, const CSection& section, Change change) {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc) return;
    Edit(descriptionId, [&](IEditableWave* wave) { doc->MoveAnchorsWith(section, [&] { change(wave); }); });
}

// ---- the rules ------------------------------------------------------------------------------------

bool CWaveView::CanChangeWave() const {
    // The wave may change only with a document present, no task running and the document not
    // playing; CommonRule uses IsPlaying instead.
    CAudioDoc* doc = GetAudioDoc();
    return doc && !doc->HasTask() && !IsDocumentPlaying();
}

// Needs a non-empty selection as well as no task and no playback in this view; effect commands add
// the IsDocumentPlaying check on top of this.
bool CWaveView::CommonRule() const {
    CAudioDoc* doc = GetAudioDoc();
    return doc && GetSelection().GetLength() > 0 && !doc->HasTask() && !IsPlaying();
}

// Is 0 when the clipboard holds nothing or no wave data, which disables every paste command.
std::int64_t CWaveView::ClipboardLength() const { return FormatOf(GetClipboardWave()).length; }

// Tells whether the clipboard can go straight into the wave once an empty document has taken the
// clip's rate. For an empty document the clip is compared with itself over the channel count
// PasteChannelCount gives. Otherwise the selected channels, the document's channel count and rate
// are compared with the clip's mask, channels and rate.
bool CWaveView::ClipboardFitsAfterFormat() const {
    CAudioDoc* doc = GetAudioDoc();
    const AudioFormat clip = FormatOf(GetClipboardWave());
    if (!doc || clip.channels <= 0) return false;
    const DWORD mask = GetClipboardMask();
    if (doc->GetChannelCount() <= 0) {
        // An empty document takes the clipboard's format, every channel of it selected.
        const SHORT n = waveview::PasteChannelCount(mask, clip.channels);
        return waveview::ClipboardFits(waveview::AllChannels(n), n, clip.rate, mask, clip.channels, clip.rate);
    }
    return waveview::ClipboardFits(DWORD(GetSelectedChannels()), doc->GetChannelCount(), doc->GetSampleRate(), mask,
                                   clip.channels, clip.rate);
}

// What does not fit the document goes through the merge task.
bool CWaveView::CanPaste() const { return ClipboardLength() > 0 && CanChangeWave(); }

// Overwrite also needs audio with channels and a non-empty selection to replace, so an empty
// document can only paste.
bool CWaveView::CanOverwrite() const {
    CAudioDoc* doc = GetAudioDoc();
    return doc && doc->GetChannelCount() > 0 && GetSelection().GetLength() > 0 && CanPaste();
}

// With every channel selected the section becomes engine silence at once; some
// channels take the mute task.
bool CWaveView::CanMute() const { return CommonRule() && !IsDocumentPlaying(); }

// Interpolation takes only selections shorter than a tenth of a second, by integer division: at
// 44100 Hz under 4410 frames. The host must also supply an interpolator for the rate and channel
// count.
bool CWaveView::CanInterpolate() const {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc) return false;
    const std::int64_t length = GetSelection().GetLength();
    return length > 0 && length < doc->GetSampleRate() / 10 && CanChangeWave() &&
           GetAudioDocHost().CreateInterpolator(doc->GetSampleRate(), doc->GetChannelCount()) != nullptr;
}

// ---- selection ----------------------------------------------------------------------------------------

void CWaveView::OnSelectAll() {
    // Selects the whole length and every channel of the document.
    CAudioDoc* doc = GetAudioDoc();
    if (!m_pDisplay || !doc) return;
    m_pDisplay->SetSelectionStart(0);
    m_pDisplay->SetSelectionEnd(GetLength());
    m_pDisplay->SetChannelMask(LONG(waveview::AllChannels(doc->GetChannelCount())));
}

// Takes the newest entry off the history and brings it into the range of the current audio, which
// may be shorter than when it was stored; the cursor moves to its start.
void CWaveView::GoBackInSelectionHistory() {
    if (m_selectionHistory.empty() || !m_pDisplay) return;
    CSection last = m_selectionHistory.back();
    m_selectionHistory.pop_back();
    last.MoveInto(CSection(0, GetLength()));
    m_pDisplay->SetSelectionStart(last.m_start);
    m_pDisplay->SetSelectionEnd(last.m_end);
    m_pDisplay->SetCursor(last.m_start);
}

void CWaveView::OnSelectLast() { GoBackInSelectionHistory(); }
// Enabled while the history holds at least one section.
void CWaveView::OnUpdateSelectLast(CCmdUI* ui) { ui->Enable(!m_selectionHistory.empty()); }

void CWaveView::OnSelectView() {
    const CSection view = GetViewRange();
    SetSelection(view);
}

// Disabled when the selection already equals the visible range.
void CWaveView::OnUpdateSelectView(CCmdUI* ui) { ui->Enable(!(GetViewRange() == GetSelection())); }

// The dialog shows the sample rate and gets the current selection; channels are left as they are.
void CWaveView::OnSelectNumeric() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !m_pDisplay) return;
    CSelectionDlg dialog(doc->GetSampleRate(), this);
    dialog.m_section = GetSelection();
    dialog.DoModal();
    // After Cancel these are the values the dialog was opened with.
    m_pDisplay->SetSelectionStart(dialog.m_section.m_start);
    m_pDisplay->SetSelectionEnd(dialog.m_section.m_end);
}

// Searches a tenth of a second at most: backwards from the selection's start and forwards from its
// end, so at 48000 Hz up to 4800 frames each way. The cursor follows the new start.
void CWaveView::OnZeroCrossings() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !m_pDisplay || GetLength() <= 0) return;
    const CSection selection = GetSelection();
    const std::int32_t reach = doc->GetSampleRate() / 10;
    const std::int64_t start = doc->FindZeroCrossing(selection.m_start, -reach);
    const std::int64_t end = doc->FindZeroCrossing(selection.m_end, reach);
    m_pDisplay->SetSelectionStart(start);
    m_pDisplay->SetSelectionEnd(end);
    m_pDisplay->SetCursor(start);
}

void CWaveView::OnUpdateZeroCrossings(CCmdUI* ui) { ui->Enable(GetLength() > 0); }

// The selection is read again after the set; if the start now lies past the end, the end moves to
// the cursor too, leaving an empty selection there.
void CWaveView::OnSelectionStartAtCursor() {
    if (!m_pDisplay) return;
    const std::int64_t cursor = GetCursor();
    m_pDisplay->SetSelectionStart(cursor);
    if (GetSelection().m_end < GetSelection().m_start) m_pDisplay->SetSelectionEnd(cursor);
}

// The mirror of the start case: an end before the start pulls the start to the cursor.
void CWaveView::OnSelectionEndAtCursor() {
    if (!m_pDisplay) return;
    const std::int64_t cursor = GetCursor();
    m_pDisplay->SetSelectionEnd(cursor);
    if (GetSelection().m_end < GetSelection().m_start) m_pDisplay->SetSelectionStart(cursor);
}

void CWaveView::OnSelectAllChannels() {
    CAudioDoc* doc = GetAudioDoc();
    if (m_pDisplay && doc) m_pDisplay->SetChannelMask(LONG(waveview::AllChannels(doc->GetChannelCount())));
}

// With one channel there is nothing more to select.
void CWaveView::OnUpdateSelectAllChannels(CCmdUI* ui) {
    CAudioDoc* doc = GetAudioDoc();
    ui->Enable(doc && doc->GetChannelCount() > 1);
}

// The command's offset from ID_CHANNEL_FIRST is the channel index, so ID_CHANNEL_FIRST+2 is
// channel 2. The update handler's check is repeated before the mask is changed.
void CWaveView::OnChannel(UINT id) {
    CAudioDoc* doc = GetAudioDoc();
    const int channel = int(id - ID_CHANNEL_FIRST);
    const DWORD selected = DWORD(GetSelectedChannels());
    if (!doc || !m_pDisplay || !waveview::ChannelCommandEnabled(channel, selected, doc->GetChannelCount())) return;
    m_pDisplay->SetChannelMask(waveview::ToggleChannelCommand(selected, channel));
}

void CWaveView::OnUpdateChannel(CCmdUI* ui) {
    CAudioDoc* doc = GetAudioDoc();
    const int channel = int(ui->m_nID - ID_CHANNEL_FIRST);
    const DWORD selected = DWORD(GetSelectedChannels());
    ui->Enable(doc && waveview::ChannelCommandEnabled(channel, selected, doc->GetChannelCount()));
    // The check mark is that channel's bit: mask 0b101 checks channels 0 and 2.
    ui->SetCheck((selected >> channel) & 1 ? 1 : 0);
}

// ---- the clipboard -------------------------------------------------------------------------------------

void CWaveView::OnCopy() {
    // Copies the selected range over every channel of the wave; the mask of the selected channels
    // goes to the clipboard beside it.
    CAudioDoc* doc = GetAudioDoc();
    const CSection selection = GetSelection();
    if (!doc || selection.GetLength() <= 0) return;
    // A fresh wave each time: the one in the clipboard may have been dropped here from
    // another window, or handed over, and still be in use there.
    CComPtr<IEditableWave> copy = NewWave();
    if (!copy || FAILED(doc->GetWave()->CopyTo(copy, selection.m_start, selection.m_end))) return;
    SetClipboard(copy, DWORD(GetSelectedChannels()));
}

// The copy must come first: it reads the selection and the wave before the range is removed.
void CWaveView::OnCut() {
    const CSection selection = GetSelection();
    if (selection.GetLength() <= 0 || !CanChangeWave()) return;
    OnCopy();
    // The range goes from every channel; the clipboard's mask records the selected ones.
    EditAudio(IDS_UNDO_CUT, selection, [&](IEditableWave* wave) { wave->Remove(selection.m_start, selection.m_end); });
    CollapseToEditPoint(selection.m_start);
}

// After a removal the selection would lie over the audio that followed it, and a cursor
// behind it would keep its old time: both go to where the audio was taken out.
void CWaveView::CollapseToEditPoint(std::int64_t point) {
    // Both go to the removal's start, the same frame the following audio now begins at.
    SetSelection(CSection(point, point));
    SetCursor(point);
}

// Returns false when nothing can be pasted, otherwise true or the merge task's start result. For
// an empty document, the wave and the storage's sink both take the clip's rate, the channel count
// from PasteChannelCount and the clip's resolution. 16 is the value handed to GetResolution. The
// fit is worked out before that change, and ClipboardFitsAfterFormat already assumes the new
// format.
bool CWaveView::PasteClipboard() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !m_pDisplay || !CanPaste()) return false;
    IEditableWave* clip = GetClipboardWave();
    const bool fits = ClipboardFitsAfterFormat();
    if (doc->GetChannelCount() <= 0) {
        const AudioFormat format = FormatOf(clip);
        SHORT bits = 16;
        clip->GetResolution(&bits);
        const SHORT n = waveview::PasteChannelCount(GetClipboardMask(), format.channels);
        doc->GetWave()->SetFormat(format.rate, n, bits);
        if (CComQIPtr<IWaveSink> sink(doc->GetStorage()); sink) sink->SetFormat(format.rate, n);
        // The empty document had no channel to select; now all of them are.
        m_bSelectChannelsOnAudio = true;
        SelectChannelsOfNewAudio();
    }
    const std::int64_t cursor = GetCursor();
    // A clip that does not fit is inserted by the merge task from the cursor, with an open end and
    // both levels at 1.0.
    if (!fits) return StartMerge(CSection(cursor, INT64_MAX), CMergeTask::kInsert, false, 1.0f, 1.0f);
    EditAudio(IDS_UNDO_PASTE, CSection(cursor, cursor), [&](IEditableWave* wave) { wave->InsertWave(cursor, clip); });
    return true;
}

// Fails while a task runs. The selected channels are cut to those the document has: 0b111 on two
// channels gives 0b011.
bool CWaveView::StartMerge(const CSection& section, int mode, bool longest, float clipLevel, float selectionLevel) {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || doc->HasTask()) return false;
    const DWORD mask = DWORD(GetSelectedChannels()) & waveview::AllChannels(doc->GetChannelCount());
    return doc->StartTask(new CMergeTask(section, doc, GetClipboardWave(), GetClipboardMask(), mask,
                                         CMergeTask::Mode(mode), longest, clipLevel, selectionLevel));
}

void CWaveView::OnPaste() { PasteClipboard(); }

// A clip that does not fit goes through the merge task. Otherwise the first n clip frames replace
// the whole selection. The anchor range is the part n leaves behind: selection 1000..3000 with n
// 500 gives 1500..3000.
void CWaveView::OnOverwrite() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !CanOverwrite()) return;
    const CSection selection = GetSelection();
    if (!ClipboardFitsAfterFormat()) {
        StartMerge(selection, CMergeTask::kOverwrite, false, 1.0f, 1.0f);
        return;
    }
    IEditableWave* clip = GetClipboardWave();
    const std::int64_t n = waveview::OverwriteLength(selection, ClipboardLength());
    CComPtr<IEditableWave> part = NewWave();
    if (!part || FAILED(clip->CopyTo(part, 0, n))) return;
    // The clip's audio takes the place of the selection's start; what it does not cover is removed.
    EditAudio(IDS_UNDO_OVERWRITE, CSection(selection.m_start + n, selection.m_end), [&](IEditableWave* wave) {
        wave->Remove(selection.m_start, selection.m_end);
        wave->InsertWave(selection.m_start, part);
    });
}

// Into an empty document mixing is a paste.
void CWaveView::OnMixPaste() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !CanPaste()) return;
    if (doc->GetChannelCount() <= 0) {
        PasteClipboard();
        return;
    }
    CMixPasteDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    StartMerge(GetSelection(), CMergeTask::kMix, dialog.m_nLengthRule == 1, dialog.m_fClipLevel,
               dialog.m_fSelectionLevel);
}

void CWaveView::OnUpdateCopy(CCmdUI* ui) { ui->Enable(GetSelection().GetLength() > 0); }
void CWaveView::OnUpdateCut(CCmdUI* ui) { ui->Enable(GetSelection().GetLength() > 0 && CanChangeWave()); }
void CWaveView::OnUpdatePaste(CCmdUI* ui) { ui->Enable(CanPaste()); }
void CWaveView::OnUpdateOverwrite(CCmdUI* ui) { ui->Enable(CanOverwrite()); }

// Same rule as paste, because an empty document turns mixing into a plain paste.
void CWaveView::OnUpdateMixPaste(CCmdUI* ui) { ui->Enable(CanPaste()); }

// ---- edits -----------------------------------------------------------------------------------------------

void CWaveView::OnDelete() {
    // Removing a range always takes every channel, so a selection of only some channels is refused
    // with a message.
    CAudioDoc* doc = GetAudioDoc();
    const CSection selection = GetSelection();
    if (!doc || selection.GetLength() <= 0 || !CanChangeWave()) return;
    if (DWORD(GetSelectedChannels()) != waveview::AllChannels(doc->GetChannelCount())) {
        GetAudioDocHost().ShowMessageById(IDS_DELETE_NEEDS_ALL_CHANNELS);
        return;
    }
    EditAudio(IDS_UNDO_DELETE, selection, [&](IEditableWave* wave) { wave->Remove(selection.m_start, selection.m_end); });
    CollapseToEditPoint(selection.m_start);
}

// Enabled only while the selection is shorter than the audio. The tail goes first so the head's
// positions are still valid: length 10000 with selection 2000..5000 removes 5000..10000, then
// 0..2000, leaving 3000 frames. Each removal moves the anchors with its own range, inside a single
// edit.
void CWaveView::OnCrop() {
    const CSection selection = GetSelection();
    const std::int64_t length = GetLength();
    if (selection.GetLength() >= length || !CanChangeWave()) return;
    CAudioDoc* doc = GetAudioDoc();
    Edit(IDS_UNDO_CROP, [&](IEditableWave* wave) {
        doc->MoveAnchorsWith(CSection(selection.m_end, length), [&] { wave->Remove(selection.m_end, length); });
        doc->MoveAnchorsWith(CSection(0, selection.m_start), [&] { wave->Remove(0, selection.m_start); });
    });
}

// Only some channels selected: the mute task does the work. All channels: the range is swapped for
// a silence source of equal length, rate and channel count.
void CWaveView::OnMute() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !CanMute()) return;
    const CSection selection = GetSelection();
    const DWORD selected = DWORD(GetSelectedChannels());
    if (selected != waveview::AllChannels(doc->GetChannelCount())) {
        doc->StartTask(new CMuteTask(doc, selection, selected));
        return;
    }
    const std::int64_t length = selection.GetLength();
    CComPtr<ISilenceSource> silence;
    if (FAILED(silence.CoCreateInstance(CLSID_SilenceSource)) || !silence) return;
    silence->Init(length, doc->GetSampleRate(), doc->GetChannelCount());
    CComQIPtr<IWaveData> audio(silence);
    if (!audio) return;
    EditAudio(IDS_UNDO_MUTE, selection, [&](IEditableWave* wave) {
        wave->Remove(selection.m_start, selection.m_end);
        wave->Insert(selection.m_start, audio, 0, length);
    });
}

// An empty document first asks for a sample format and marks its channels to be selected once
// audio arrives. The dialog's length becomes frames, and 0 or the int64 maximum from SilenceFrames
// ends the command. Silence goes in at the cursor.
void CWaveView::OnInsertSilence() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !CanChangeWave()) return;
    CInsertSilenceDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    if (doc->GetChannelCount() <= 0) {
        CSampleFormatDlg format(CSampleFormatDlg::IDD, this);
        if (format.DoModal() != IDOK) return;
        doc->GetWave()->SetFormat(format.m_nSampleRate, SHORT(format.m_nChannels), SHORT(format.m_nResolution));
        m_bSelectChannelsOnAudio = true;
    }
    const std::int64_t frames = waveview::SilenceFrames(doc->GetSampleRate(), dialog.m_fLength);
    if (frames <= 0 || frames == std::numeric_limits<std::int64_t>::max()) return;
    CComPtr<ISilenceSource> silence;
    if (FAILED(silence.CoCreateInstance(CLSID_SilenceSource)) || !silence) return;
    silence->Init(frames, doc->GetSampleRate(), doc->GetChannelCount());
    CComQIPtr<IWaveData> audio(silence);
    if (!audio) return;
    const std::int64_t cursor = GetCursor();
    EditAudio(IDS_UNDO_INSERT_SILENCE, CSection(cursor, cursor),
              [&](IEditableWave* wave) { wave->Insert(cursor, audio, 0, frames); });
    SelectChannelsOfNewAudio();
}

// Views are refreshed only when the document reports a successful interpolation.
void CWaveView::OnInterpolate() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !CanInterpolate()) return;
    if (doc->InterpolateSelection(GetSelection(), DWORD(GetSelectedChannels())))
        doc->UpdateAllViews(nullptr, CAudioDoc::kHintAll, nullptr);
}

// The copy spans every channel, since the channel mask is not passed. Only a running task blocks
// it, not playback.
void CWaveView::OnSaveSelection() {
    CAudioDoc* doc = GetAudioDoc();
    const CSection selection = GetSelection();
    if (!doc || selection.GetLength() <= 0 || doc->HasTask()) return;
    CComPtr<IEditableWave> part = NewWave();
    if (!part || FAILED(doc->GetWave()->CopyTo(part, selection.m_start, selection.m_end))) return;
    doc->DoSaveAs(part);
}

// These match the guards of their command handlers, so a disabled item would also do nothing if
// run.
void CWaveView::OnUpdateDelete(CCmdUI* ui) { ui->Enable(GetSelection().GetLength() > 0 && CanChangeWave()); }
void CWaveView::OnUpdateCrop(CCmdUI* ui) { ui->Enable(GetSelection().GetLength() < GetLength() && CanChangeWave()); }
void CWaveView::OnUpdateMute(CCmdUI* ui) { ui->Enable(CanMute()); }
void CWaveView::OnUpdateInterpolate(CCmdUI* ui) { ui->Enable(CanInterpolate()); }

void CWaveView::OnUpdateSaveSelection(CCmdUI* ui) {
    CAudioDoc* doc = GetAudioDoc();
    ui->Enable(doc && GetSelection().GetLength() > 0 && !doc->HasTask());
}


// ---- undo and redo ----------------------------------------------------------------------------------------

void CWaveView::OnUndo() {
    // Undo passes the undo bar's step count negated, redo passes it as it is; the count is reset
    // after each use.
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || doc->GetUndoCount() == 0 || !CanChangeWave()) return;
    doc->UndoSteps(-CUndoBar::GetStepCount());
    CUndoBar::ResetStepCount();
}

void CWaveView::OnRedo() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || doc->GetRedoCount() == 0 || !CanChangeWave()) return;
    doc->UndoSteps(CUndoBar::GetStepCount());
    CUndoBar::ResetStepCount();
}

// The menu text is IDS_UNDO_ITEM filled with the list's last description, or an empty string when
// there is none.
void CWaveView::OnUpdateUndo(CCmdUI* ui) {
    CAudioDoc* doc = GetAudioDoc();
    std::vector<std::string> steps;
    if (doc) doc->GetUndoDescriptions(steps);
    ui->Enable(!steps.empty() && CanChangeWave());
    ui->SetText(FormatText(LoadResString(IDS_UNDO_ITEM), {steps.empty() ? std::string() : steps.back()}));
}

void CWaveView::OnUpdateRedo(CCmdUI* ui) {
    CAudioDoc* doc = GetAudioDoc();
    std::vector<std::string> steps;
    if (doc) doc->GetRedoDescriptions(steps);
    ui->Enable(!steps.empty() && CanChangeWave());
    ui->SetText(FormatText(LoadResString(IDS_REDO_ITEM), {steps.empty() ? std::string() : steps.back()}));
}

// ---- audio dropped on the display -----------------------------------------------------------------------------

void CWaveView::OnAudioDropped(const ControlEvent& e) {
    // Event value 1 is the wave, 4 its channel mask and 5 a mode. The dropped audio becomes the
    // clipboard and the frame is activated. Mode 3 on a document with channels opens the mix
    // dialog; any other case selects all channels and pastes at the cursor.
    CComQIPtr<IEditableWave> dropped(e.Unknown(1));
    if (!dropped) return;
    SetClipboard(dropped, DWORD(e.Long(4)));
    if (CFrameWnd* frame = GetParentFrame()) frame->ActivateFrame(-1);
    CAudioDoc* doc = GetAudioDoc();
    if (!doc) return;
    const SHORT mode = SHORT(e.Long(5));
    if (doc->GetChannelCount() >= 1 && mode == 3) {
        OnMixPaste();
        return;
    }
    if (m_pDisplay) m_pDisplay->SetChannelMask(LONG(waveview::AllChannels(doc->GetChannelCount())));
    PasteClipboard();
}
