// CWaveView: the window of an audio document. Three hosted controls fill it: the
// waveform display (child 1027), the time ruler above it and the level ruler at its
// left; the view draws one button per channel at its left edge. It hands the
// document's wave to the display, follows the document's update hints, polls the
// document's task (timer 100), winds the cursor (timer 101), remembers earlier
// selections and visible ranges, and turns the commands of the transport, zoom,
// cursor, selection and editing menus into display calls and document edits.
//
// The rule over every command that changes the wave or its storage: disabled while
// the document runs a task or while any window of the document plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Wave.h"
#include "editor/DisplayView.h"
#include "processing/Section.h"
#include "platform/controls/LevelRulerCtrl.h"
#include "platform/controls/TimeRulerCtrl.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Document.h"
#include "platform/ui/Resources.h"

class CAudioDoc;

// The frame around a wave view: it shows the task's progress in place of the view's
// status panes while the document runs a task. The view calls these on its own frame.
class ITaskPaneFrame {
public:
    virtual ~ITaskPaneFrame() = default;
    virtual void ShowTaskPanes() = 0;
    virtual void ShowViewPanes() = 0;
};

// The clipboard of audio: one wave for the whole program and the channels it was
// copied from, kept by the application services (none without them).
IEditableWave* GetClipboardWave();
DWORD GetClipboardMask();
// Puts `wave` in the clipboard's place with `mask` (a null wave leaves the clipboard).
void SetClipboard(IEditableWave* wave, DWORD mask);

class CWaveView : public CDisplayView {
public:
    enum EditMode { kSelectMode = 1, kZoomMode = 2, kScrubMode = 3 };
    enum WindState { kNotWinding = 0, kRewinding = 1, kFastForwarding = 2 };

    CWaveView();
    ~CWaveView() override;

    CAudioDoc* GetAudioDoc() const;

    // What other windows and commands ask of the view.
    CSection GetSelection() const;
    CSection GetViewRange() const;
    // The display's channel mask restricted to the document's channels.
    LONG GetSelectedChannels() const;
    int GetEditMode() const;
    std::int64_t GetLength() const;
    std::int64_t GetCursor() const;
    void SetCursor(std::int64_t position);
    void SetSelection(const CSection& selection);
    // This view's display plays.
    bool IsPlaying() const;
    // Any playback of the program runs (the playback driver says so).
    static bool IsOutputPlaying();
    // Some window of this view's document plays.
    bool IsDocumentPlaying() const;
    UINT GetChannelBitmapId(int position) const;
    // "44100 Hz, 16 Bits, stereo".
    std::string GetFormatText() const;

    IWaveDisplayCtrl* GetDisplay() const { return m_pDisplay; }
    ITimeRulerCtrl* GetTimeRuler() const { return m_pTimeRuler; }
    ILevelRulerCtrl* GetLevelRuler() const { return m_pLevelRuler; }
    CWnd& GetDisplayWindow() { return m_wndDisplay; }
    int GetWindState() const { return m_nWindState; }
    const std::vector<CSection>& GetViewHistory() const { return m_viewHistory; }
    const std::vector<CSection>& GetSelectionHistory() const { return m_selectionHistory; }
    const std::vector<RECT>& GetChannelButtons() const { return m_channelButtons; }

    // Framework.
    int OnCreate() override;
    void OnDestroy() override;
    bool OnEraseBkgnd(CDC* dc) override;
    void OnDraw(CDC* dc) override;
    void OnTimer(UINT_PTR id) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    bool PreTranslateMessage(MSG* msg) override;
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnActivateView(bool activate, CView* activateView, CView* deactiveView) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

    // Counters of the default marker and region names.
    int m_nMarkerCount = 1;
    int m_nRegionCount = 1;

protected:
    // Display events.
    void OnSelectionChanging(const ControlEvent& e);
    void OnViewChanged(const ControlEvent& e);
    void OnViewChanging(const ControlEvent& e);
    void OnContextMenu(const ControlEvent& e);
    void OnAudioDropped(const ControlEvent& e);
    void OnAnchorsChanged(const ControlEvent& e);

    // Transport, edit modes, zoom and cursor.
    void OnPlay();
    void OnPlayLoop();
    void OnPlayAll();
    void OnStop();
    void OnPause();
    void OnRewind();
    void OnFastForward();
    void OnRecord();
    void OnUpdatePlay(CCmdUI* ui);
    void OnUpdatePlayLoop(CCmdUI* ui);
    void OnUpdateStopPause(CCmdUI* ui);
    void OnUpdateRewind(CCmdUI* ui);
    void OnUpdateFastForward(CCmdUI* ui);
    void OnUpdateRecord(CCmdUI* ui);
    void OnSelectMode();
    void OnZoomMode();
    void OnScrubMode();
    void OnUpdateSelectMode(CCmdUI* ui);
    void OnUpdateZoomMode(CCmdUI* ui);
    void OnUpdateScrubMode(CCmdUI* ui);
    void OnZoomIn();
    void OnZoomOut();
    void OnViewAll();
    void OnViewSelection();
    void OnViewLast();
    void OnToolAll();
    void OnToolBack();
    void OnVerticalZoom();
    void OnUpdateZoomIn(CCmdUI* ui);
    void OnUpdateZoomOut(CCmdUI* ui);
    void OnUpdateViewSelection(CCmdUI* ui);
    void OnUpdateViewLast(CCmdUI* ui);
    void OnUpdateToolAll(CCmdUI* ui);
    void OnUpdateToolBack(CCmdUI* ui);
    void OnCursorStart();
    void OnCursorEnd();
    void OnCursorSelectionStart();
    void OnCursorSelectionEnd();
    void OnNextMarker();
    void OnPreviousMarker();
    void OnUpdateCursorStart(CCmdUI* ui);
    void OnUpdateCursorEnd(CCmdUI* ui);
    void OnUpdateCursorSelectionStart(CCmdUI* ui);
    void OnUpdateCursorSelectionEnd(CCmdUI* ui);

    // Selection, channels and editing.
    void OnSelectAll();
    void OnSelectLast();
    void OnSelectView();
    void OnSelectNumeric();
    void OnZeroCrossings();
    void OnSelectionStartAtCursor();
    void OnSelectionEndAtCursor();
    void OnSelectAllChannels();
    void OnChannel(UINT id);
    void OnUpdateSelectLast(CCmdUI* ui);
    void OnUpdateSelectView(CCmdUI* ui);
    void OnUpdateZeroCrossings(CCmdUI* ui);
    void OnUpdateSelectAllChannels(CCmdUI* ui);
    void OnUpdateChannel(CCmdUI* ui);
    void OnCopy();
    void OnCut();
    void OnPaste();
    void OnOverwrite();
    void OnMixPaste();
    void OnDelete();
    void OnCrop();
    void OnMute();
    void OnInterpolate();
    void OnSaveSelection();
    void OnUndo();
    void OnRedo();
    void OnUpdateCopy(CCmdUI* ui);
    void OnUpdateCut(CCmdUI* ui);
    void OnUpdatePaste(CCmdUI* ui);
    void OnUpdateOverwrite(CCmdUI* ui);
    void OnUpdateMixPaste(CCmdUI* ui);
    void OnUpdateDelete(CCmdUI* ui);
    void OnUpdateCrop(CCmdUI* ui);
    void OnUpdateMute(CCmdUI* ui);
    void OnUpdateInterpolate(CCmdUI* ui);
    void OnUpdateSaveSelection(CCmdUI* ui);
    void OnUpdateUndo(CCmdUI* ui);
    void OnUpdateRedo(CCmdUI* ui);
    // Processing: normalize, reverse, DC offset, insert silence, format conversion.
    void OnNormalize();
    void OnReverse();
    void OnRemoveDCOffset();
    void OnInsertSilence();
    void OnInsertFiles();
    void OnUpdateProcessing(CCmdUI* ui);
    void OnUpdateInsertSilence(CCmdUI* ui);
    void OnUpdateConvertSampleFormat(CCmdUI* ui);
    // Effects, plug-ins and markers (WaveViewEffects.cpp, WaveViewMarkers.cpp).
    void AddEffectCommands();
    void OnEffectCommand(UINT id);
    void OnPlugInCommand(UINT id);
    void OnNoiseReduction();
    // Spectrogram, spectrum and wavelet analysis (WaveViewAnalysis.cpp).
    void AddAnalysisCommands();
    // Statistics and noise analysis (WaveViewMeasure.cpp).
    void AddMeasureCommands();

public:
    // The rules behind the update handlers, for the commands and their tests.
    // The wave and the storage may change: no task, no window of the document plays.
    bool CanChangeWave() const;
    // The common rule of the editing commands: a selection, no task, not playing.
    bool CommonRule() const;
    // Paste and overwrite go in as plain edits (the document takes the clipboard's
    // format first when it has none). Anything else needs the merge task.
    bool ClipboardFitsAfterFormat() const;
    bool CanPaste() const;
    bool CanOverwrite() const;
    bool CanMute() const;
    bool CanInterpolate() const;

private:
    void CreateControls();
    void LayOut(int cx, int cy) override;
    void ApplyDisplaySettings();
    void ShowWave();
    void EndWinding();
    void StartWinding(int state);
    void GoBackInViewHistory();
    void GoBackInSelectionHistory();
    void MoveToAnchor(bool forwards);
    // The document's audio in an edit of its own, then hint 0 to every view.
    template <class Change>
    void Edit(UINT descriptionId, Change change);
    // Edit() that puts other audio in place of `section` (an empty section: inserted
    // there; none: the section removed): the anchors go with their audio in that step.
    template <class Change>
    void EditAudio(UINT descriptionId, const CSection& section, Change change);
    bool PasteClipboard();
    void CollapseToEditPoint(std::int64_t point);
    // A merge of the clipboard (mode of CMergeTask) started as the document's task.
    bool StartMerge(const CSection& section, int mode, bool longest, float clipLevel, float selectionLevel);
    ITaskPaneFrame* TaskPaneFrame() const;
    void SelectChannelsOfNewAudio();
    // The clipboard's length, rate and channels.
    std::int64_t ClipboardLength() const;

    std::vector<CSection> m_viewHistory;
    std::vector<CSection> m_selectionHistory;
    CComPtr<ITimeRulerCtrl> m_pTimeRuler;
    CComPtr<IWaveDisplayCtrl> m_pDisplay;
    CComPtr<ILevelRulerCtrl> m_pLevelRuler;
    std::vector<RECT> m_channelButtons;
    CAXControl m_wndTimeRuler{CLSID_TimeRulerCtrl};
    CAXControl m_wndLevelRuler{CLSID_LevelRulerCtrl};
    CAXControl m_wndDisplay{CLSID_WaveDisplayCtrl};
    int m_nWindState = kNotWinding;
    bool m_bSelectChannelsOnAudio = false;
};
