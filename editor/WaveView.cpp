// The wave view: its controls and their layout, the channel buttons, the update
// hints, the two timers, the display's events and the view's own operations.
#include "editor/WaveView.h"

#include <algorithm>

#include "common/engine/Anchors.h"
#include "common/engine/Devices.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/WaveViewIds.h"
#include "editor/WaveViewRules.h"
#include "editor/ZoomBar.h"
#include "platform/controls/WaveDisplayModel.h"
#include "platform/ui/App.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/DisplayForwarding.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "services/AppServices.h"

namespace {

constexpr COLORREF kStripColour = 0xFFEEE8;  // rulers' background and the view's strips
constexpr COLORREF kRulerForeColour = 0xB49678;
// The height of the display's scroll bar, the view's SM_CYVSCROLL.
constexpr int kScrollBarHeight = wavedisplay::DisplayLayout::kScrollBarHeight;

}  // namespace

// ---- the clipboard and the undo step count ----------------------------------------------------

IEditableWave* GetClipboardWave() {
    // Each clipboard accessor falls back to an empty result when the application services are
    // absent: a null wave here and a zero mask below.
    IAppServices* app = GetAppServices();
    return app ? app->GetClipboardWave() : nullptr;
}

DWORD GetClipboardMask() {
    IAppServices* app = GetAppServices();
    return app ? app->GetClipboardChannelMask() : 0;
}

void SetClipboard(IEditableWave* wave, DWORD mask) {
    IAppServices* app = GetAppServices();
    if (!wave || !app) return;
    app->SetClipboardWave(wave);
    app->SetClipboardChannelMask(mask);
}

// ---- construction -----------------------------------------------------------------------------

CWaveView::CWaveView() {
    // The display control's events reach the handlers below by dispatch id; OnViewChanging and
    // OnSelectionChanging feed the view's two histories.
    ON_EVENT(IDC_WAVE_DISPLAY, DISPID_WAVE_EVENT_SELECTIONCHANGING, OnSelectionChanging);
    ON_EVENT(IDC_WAVE_DISPLAY, DISPID_WAVE_EVENT_VIEWCHANGED, OnViewChanged);
    ON_EVENT(IDC_WAVE_DISPLAY, DISPID_WAVE_EVENT_VIEWCHANGING, OnViewChanging);
    ON_EVENT(IDC_WAVE_DISPLAY, DISPID_WAVE_EVENT_CONTEXTMENU, OnContextMenu);
    ON_EVENT(IDC_WAVE_DISPLAY, DISPID_WAVE_EVENT_AUDIODROPPED, OnAudioDropped);
    ON_EVENT(IDC_WAVE_DISPLAY, DISPID_WAVE_EVENT_ANCHORSCHANGED, OnAnchorsChanged);

    // Transport.
    ON_COMMAND(ID_TRANSPORT_PLAY, OnPlay);
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_PLAY, OnUpdatePlay);
    ON_COMMAND(ID_TRANSPORT_PLAY_LOOP, OnPlayLoop);
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_PLAY_LOOP, OnUpdatePlayLoop);
    ON_COMMAND(ID_TRANSPORT_PLAY_ALL, OnPlayAll);
    // Play All and Play share one enabling rule, as Stop and Pause do below.
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_PLAY_ALL, OnUpdatePlay);
    ON_COMMAND(ID_TRANSPORT_STOP, OnStop);
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_STOP, OnUpdateStopPause);
    ON_COMMAND(ID_TRANSPORT_PAUSE, OnPause);
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_PAUSE, OnUpdateStopPause);
    ON_COMMAND(ID_TRANSPORT_REWIND, OnRewind);
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_REWIND, OnUpdateRewind);
    ON_COMMAND(ID_TRANSPORT_FAST_FORWARD, OnFastForward);
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_FAST_FORWARD, OnUpdateFastForward);
    ON_COMMAND(ID_TRANSPORT_RECORD_AUDIO, OnRecord);
    ON_UPDATE_COMMAND_UI(ID_TRANSPORT_RECORD_AUDIO, OnUpdateRecord);

    // Edit modes.
    ON_COMMAND(ID_MODE_SELECT, OnSelectMode);
    ON_UPDATE_COMMAND_UI(ID_MODE_SELECT, OnUpdateSelectMode);
    ON_COMMAND(ID_MODE_ZOOM, OnZoomMode);
    ON_UPDATE_COMMAND_UI(ID_MODE_ZOOM, OnUpdateZoomMode);
    ON_COMMAND(ID_MODE_SCRUB, OnScrubMode);
    ON_UPDATE_COMMAND_UI(ID_MODE_SCRUB, OnUpdateScrubMode);

    // Zoom.
    ON_COMMAND(ID_ZOOM_IN, OnZoomIn);
    ON_UPDATE_COMMAND_UI(ID_ZOOM_IN, OnUpdateZoomIn);
    ON_COMMAND(ID_ZOOM_OUT, OnZoomOut);
    ON_UPDATE_COMMAND_UI(ID_ZOOM_OUT, OnUpdateZoomOut);
    ON_COMMAND(ID_VIEW_ALL, OnViewAll);
    // View All is enabled under the same rule as Zoom Out.
    ON_UPDATE_COMMAND_UI(ID_VIEW_ALL, OnUpdateZoomOut);
    ON_COMMAND(ID_VIEW_SELECTION, OnViewSelection);
    ON_UPDATE_COMMAND_UI(ID_VIEW_SELECTION, OnUpdateViewSelection);
    ON_COMMAND(ID_VIEW_LAST, OnViewLast);
    ON_UPDATE_COMMAND_UI(ID_VIEW_LAST, OnUpdateViewLast);
    ON_COMMAND(ID_TOOL_ALL, OnToolAll);
    ON_UPDATE_COMMAND_UI(ID_TOOL_ALL, OnUpdateToolAll);
    ON_COMMAND(ID_TOOL_BACK, OnToolBack);
    ON_UPDATE_COMMAND_UI(ID_TOOL_BACK, OnUpdateToolBack);
    ON_CONTROL(CBN_SELCHANGE, IDC_VERTICAL_ZOOM, OnVerticalZoom);
    ON_CONTROL(CBN_EDITCHANGE, IDC_VERTICAL_ZOOM, OnVerticalZoom);
    // The windowing layer reports typing into a combo box's field as an edit change.
    ON_CONTROL(EN_CHANGE, IDC_VERTICAL_ZOOM, OnVerticalZoom);

    // Cursor.
    ON_COMMAND(ID_CURSOR_START, OnCursorStart);
    ON_UPDATE_COMMAND_UI(ID_CURSOR_START, OnUpdateCursorStart);
    ON_COMMAND(ID_CURSOR_END, OnCursorEnd);
    ON_UPDATE_COMMAND_UI(ID_CURSOR_END, OnUpdateCursorEnd);
    ON_COMMAND(ID_CURSOR_SELECTION_START, OnCursorSelectionStart);
    ON_UPDATE_COMMAND_UI(ID_CURSOR_SELECTION_START, OnUpdateCursorSelectionStart);
    ON_COMMAND(ID_CURSOR_SELECTION_END, OnCursorSelectionEnd);
    ON_UPDATE_COMMAND_UI(ID_CURSOR_SELECTION_END, OnUpdateCursorSelectionEnd);
    ON_COMMAND(ID_CURSOR_NEXT_MARKER, OnNextMarker);
    ON_COMMAND(ID_CURSOR_PREVIOUS_MARKER, OnPreviousMarker);

    // Selection and channels.
    ON_COMMAND(ID_SELECT_ALL, OnSelectAll);
    ON_COMMAND(ID_SELECT_LAST, OnSelectLast);
    ON_UPDATE_COMMAND_UI(ID_SELECT_LAST, OnUpdateSelectLast);
    ON_COMMAND(ID_SELECT_VIEW, OnSelectView);
    ON_UPDATE_COMMAND_UI(ID_SELECT_VIEW, OnUpdateSelectView);
    ON_COMMAND(ID_SELECT_NUMERIC, OnSelectNumeric);
    ON_COMMAND(ID_SELECT_ZERO_CROSSINGS, OnZeroCrossings);
    ON_UPDATE_COMMAND_UI(ID_SELECT_ZERO_CROSSINGS, OnUpdateZeroCrossings);
    ON_COMMAND(ID_SELECTION_START_AT_CURSOR, OnSelectionStartAtCursor);
    ON_COMMAND(ID_SELECTION_END_AT_CURSOR, OnSelectionEndAtCursor);
    ON_COMMAND(ID_SELECT_ALL_CHANNELS, OnSelectAllChannels);
    ON_UPDATE_COMMAND_UI(ID_SELECT_ALL_CHANNELS, OnUpdateSelectAllChannels);
    ON_COMMAND_RANGE(ID_CHANNEL_FIRST, ID_CHANNEL_LAST, OnChannel);
    ON_UPDATE_COMMAND_UI_RANGE(ID_CHANNEL_FIRST, ID_CHANNEL_LAST, OnUpdateChannel);

    // Editing.
    ON_COMMAND(ID_EDIT_COPY, OnCopy);
    ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateCopy);
    ON_COMMAND(ID_EDIT_CUT, OnCut);
    ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, OnUpdateCut);
    ON_COMMAND(ID_EDIT_PASTE, OnPaste);
    ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdatePaste);
    ON_COMMAND(ID_EDIT_OVERWRITE, OnOverwrite);
    ON_UPDATE_COMMAND_UI(ID_EDIT_OVERWRITE, OnUpdateOverwrite);
    ON_COMMAND(ID_EDIT_MIX_PASTE, OnMixPaste);
    ON_UPDATE_COMMAND_UI(ID_EDIT_MIX_PASTE, OnUpdateMixPaste);
    ON_COMMAND(ID_EDIT_DELETE, OnDelete);
    ON_UPDATE_COMMAND_UI(ID_EDIT_DELETE, OnUpdateDelete);
    ON_COMMAND(ID_EDIT_CROP, OnCrop);
    ON_UPDATE_COMMAND_UI(ID_EDIT_CROP, OnUpdateCrop);
    ON_COMMAND(ID_EDIT_MUTE, OnMute);
    ON_UPDATE_COMMAND_UI(ID_EDIT_MUTE, OnUpdateMute);
    ON_COMMAND(ID_EDIT_INTERPOLATE, OnInterpolate);
    ON_UPDATE_COMMAND_UI(ID_EDIT_INTERPOLATE, OnUpdateInterpolate);
    ON_COMMAND(ID_EDIT_SAVE_SELECTION, OnSaveSelection);
    ON_UPDATE_COMMAND_UI(ID_EDIT_SAVE_SELECTION, OnUpdateSaveSelection);
    ON_COMMAND(ID_EDIT_UNDO, OnUndo);
    ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateUndo);
    ON_COMMAND(ID_EDIT_REDO, OnRedo);
    ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, OnUpdateRedo);
    ON_COMMAND(ID_EDIT_NORMALIZE, OnNormalize);
    ON_COMMAND(ID_EDIT_REVERSE, OnReverse);
    ON_COMMAND(ID_EDIT_REMOVE_DC, OnRemoveDCOffset);
    // Normalize, reverse and DC-offset removal share one enabling rule.
    for (UINT id : {ID_EDIT_NORMALIZE, ID_EDIT_REVERSE, ID_EDIT_REMOVE_DC}) ON_UPDATE_COMMAND_UI(id, OnUpdateProcessing);
    ON_COMMAND(ID_EDIT_INSERT_SILENCE, OnInsertSilence);
    ON_UPDATE_COMMAND_UI(ID_EDIT_INSERT_SILENCE, OnUpdateInsertSilence);
    ON_COMMAND(ID_EDIT_INSERT_FILES, OnInsertFiles);
    // Inserting files is enabled exactly when inserting silence is.
    ON_UPDATE_COMMAND_UI(ID_EDIT_INSERT_FILES, OnUpdateInsertSilence);
    ON_UPDATE_COMMAND_UI(ID_EDIT_CONVERT_FORMAT, OnUpdateConvertSampleFormat);
    AddEffectCommands();
    AddAnalysisCommands();
    AddMeasureCommands();
    // A CD project with one track per region: only when there is a region.
    auto regions = [this] {
        // True only with a document whose wave offers an anchor list that reports at least one
        // region marker; a failed count also gives false.
        CAudioDoc* doc = GetAudioDoc();
        CComQIPtr<IAnchorList> anchors(doc ? doc->GetWave() : nullptr);
        LONG count = 0;
        return anchors && SUCCEEDED(anchors->GetCount(CLSID_RegionMarker, &count)) && count > 0;
    };
    AddCommand(ID_EDIT_CD_FROM_REGIONS, ID_EDIT_CD_FROM_REGIONS, [this, regions](UINT) {
        // The region check is repeated here because a command can arrive without its update
        // handler having run first.
        if (IAppServices* app = GetAppServices(); app && regions()) app->CreateCDProjectFromRegions(GetAudioDoc()->GetWave());
    });
    AddUpdate(ID_EDIT_CD_FROM_REGIONS, ID_EDIT_CD_FROM_REGIONS, [regions](CCmdUI* ui) { ui->Enable(regions()); });
}

CWaveView::~CWaveView() = default;

// Null when the view's document is not a CAudioDoc; most methods here return early in that case.
CAudioDoc* CWaveView::GetAudioDoc() const { return dynamic_cast<CAudioDoc*>(GetDocument()); }

// ---- creation and layout --------------------------------------------------------------------

int CWaveView::OnCreate() {
    // A failed base creation returns -1, which aborts the window, and the controls are then never
    // made.
    if (CView::OnCreate() == -1) return -1;
    CreateControls();
    ApplyDisplaySettings();
    // The window may have its size already; no size message comes for that one.
    const RECT client = GetClientRect();
    LayOut(client.Width(), client.Height());
    return 0;
}

void CWaveView::CreateControls() {
    const RECT none{};
    // Controls are created with an empty rectangle and placed later by LayOut. When creation fails
    // or the control lacks the interface, the pointer stays null, and each method here that uses
    // it checks for that first.
    if (m_wndDisplay.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, IDC_WAVE_DISPLAY))
        m_pDisplay = CComQIPtr<IWaveDisplayCtrl>(m_wndDisplay.GetControlUnknown());
    // The display plays through the document host's output driver.
    if (m_pDisplay) m_pDisplay->SetOutputDriver(GetAudioDocHost().GetOutputDriver());

    if (m_wndTimeRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, 0))
        m_pTimeRuler = CComQIPtr<ITimeRulerCtrl>(m_wndTimeRuler.GetControlUnknown());
    if (m_pTimeRuler) {
        // The ruler starts at the display's visible range; OnViewChanged and OnUpdate keep it in
        // step afterwards.
        const CSection view = GetViewRange();
        m_pTimeRuler->SetViewStart(view.m_start);
        m_pTimeRuler->SetViewEnd(view.m_end);
        m_pTimeRuler->SetBackColor(kStripColour);
        m_pTimeRuler->SetForeColor(kRulerForeColour);
        m_pTimeRuler->SetOption(0);
        // The display is passed through its link interface; a null display gives a null link.
        m_pTimeRuler->SetDisplayLink(CComQIPtr<IWaveDisplayLink>(m_pDisplay));
    }

    if (m_wndLevelRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, 0))
        m_pLevelRuler = CComQIPtr<ILevelRulerCtrl>(m_wndLevelRuler.GetControlUnknown());
    if (m_pLevelRuler) {
        m_pLevelRuler->SetTopMargin(37);
        m_pLevelRuler->SetRightMargin(2);
        m_pLevelRuler->SetBottomMargin(7);
        // This -100..100 range is only a starting value; OnUpdate replaces it with the range for
        // the display's vertical zoom.
        m_pLevelRuler->SetMinimum(-100);
        m_pLevelRuler->SetMaximum(100);
        m_pLevelRuler->SetScaleSetting(8);
        m_pLevelRuler->SetBackColor(kStripColour);
        m_pLevelRuler->SetForeColor(kRulerForeColour);
        m_pLevelRuler->SetLabelMode(0);
        // The scale is only switched on here; kHintDisplay in OnUpdate reads the setting again and
        // can switch it off.
        if (GetDocProfileInt("General", "DBVerticalAxis", 1) != 0) m_pLevelRuler->SetDecibelScale(VARIANT_TRUE);
    }
}

void CWaveView::ApplyDisplaySettings() {
    if (!m_pDisplay) return;
    // Each setting is read from the document profile, with the third argument as the value used
    // when the setting is absent.
    m_pDisplay->AllowChannelSelection(GetDocProfileInt("General", "AllowChannelSelection", 1));
    m_pDisplay->EnableDragAndDrop(GetDocProfileInt("General", "EnableDragAndDrop", 1));
    const bool grid = GetDocProfileInt("General", "ShowSelectionGrid", 0) != 0;
    // The grid count is 0 when the selection grid is off; otherwise it is GridLineCount, which is
    // 4 by default.
    m_pDisplay->SetGridLineCount(grid ? GetDocProfileInt("General", "GridLineCount", 4) : 0);
    m_pDisplay->PlayFromCursor(GetDocProfileInt("General", "PlayFromCursor", 0));
    m_pDisplay->PlaybackScrollMode(GetDocProfileInt("General", "PlaybackScrollMode", 2));
}

void CWaveView::OnDestroy() {
    // Both timers stop first so that neither fires into a view whose display is being torn down.
    KillTimer(kTaskTimer);
    KillTimer(kWindTimer);
    // Playback must not outlive the window that shows it.
    if (m_pDisplay) m_pDisplay->Stop();
    // Keeps the services from holding this view as the active one after it is gone.
    if (IAppServices* app = GetAppServices()) app->ForgetActiveView(this);
    CView::OnDestroy();
}

void CWaveView::LayOut(int cx, int cy) {
    // For an 800x600 client, the display gets 745x561 at 55,35, leaving the 4-pixel strip at the
    // bottom and the column at the left that OnEraseBkgnd paints. The time ruler gets 744x35 at
    // 56,0 and the level ruler 37x600 at 20,0. The display moves without repainting; the rulers
    // repaint.
    if (m_wndDisplay.GetSafeHwnd()) m_wndDisplay.MoveWindow(55, 35, cx - 55, cy - 39, false);
    if (m_wndTimeRuler.GetSafeHwnd()) m_wndTimeRuler.MoveWindow(56, 0, cx - 56, 35, true);
    if (m_wndLevelRuler.GetSafeHwnd()) m_wndLevelRuler.MoveWindow(20, 0, 37, cy, true);
}

bool CWaveView::OnEraseBkgnd(CDC* dc) {
    const RECT client = GetClientRect();
    // Paints only the areas no control covers: the 4-pixel strip under the display and the
    // 20-pixel column left of the level ruler.
    FillSolid(dc, RECT{55, client.bottom - 4, client.right, client.bottom}, kStripColour);
    FillSolid(dc, RECT{client.left, client.top, client.left + 20, client.bottom}, kStripColour);

    // Channel buttons, spaced like the display's strips.
    CAudioDoc* doc = GetAudioDoc();
    // A negative channel count counts as none, and at most 32 buttons are made, matching the bits
    // of the LONG channel mask.
    const int n = doc ? std::max<int>(doc->GetChannelCount(), 0) : 0;
    std::vector<CAlphaBitmap> bitmaps(std::size_t(std::min(n, 32)));
    std::vector<SIZE> sizes;
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        bitmaps[i].Load(GetChannelBitmapId(int(i)));
        sizes.push_back(SIZE{bitmaps[i].GetWidth(), bitmaps[i].GetHeight()});
    }
    const CSection view = GetViewRange();
    // The button positions depend on whether only part of the wave is shown, which is the case in
    // which the display has a scroll bar of kScrollBarHeight.
    const bool zoomedIn = view.GetLength() != GetLength();
    // The rectangles are kept for OnLButtonDown, so clicks are tested against the layout of the
    // last erase.
    m_channelButtons = waveview::ChannelButtonRects(client.Height(), sizes, zoomedIn, kScrollBarHeight);
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        const RECT& r = m_channelButtons[i];
        bitmaps[i].Draw(dc, r.left, r.top, r.right, r.bottom, 0, 0, r.Width(), r.Height());
    }
    return true;
}

// There is nothing to draw here: the controls fill the view, and OnEraseBkgnd paints the rest.
void CWaveView::OnDraw(CDC*) {}

UINT CWaveView::GetChannelBitmapId(int position) const {
    CAudioDoc* doc = GetAudioDoc();
    // The bitmap depends on the button's position and on whether the document is mono.
    return waveview::ChannelBitmapId(position, doc && doc->GetChannelCount() == 1);
}

void CWaveView::OnLButtonDown(UINT flags, POINT point) {
    CView::OnLButtonDown(flags, point);
    CAudioDoc* doc = GetAudioDoc();
    // A click counts only with a document that has channels and with a display; the base handler
    // always runs first.
    if (!doc || doc->GetChannelCount() <= 0 || !m_pDisplay) return;
    for (std::size_t i = 0; i < m_channelButtons.size() && i < 32; ++i) {
        if (!m_channelButtons[i].Contains(point)) continue;
        LONG mask = 0;
        m_pDisplay->GetChannelMask(&mask);
        LONG rate = 0;
        SHORT waveChannels = 0;
        // The wave's own channel count comes from its format and stays 0 when the wave lacks
        // IWaveData; ToggleChannelButton takes it alongside the document's count.
        if (CComQIPtr<IWaveData> data(doc->GetWave()); data) data->GetFormat(&rate, &waveChannels);
        // An empty result means the click changes nothing, so the mask stays as it is.
        if (auto next = waveview::ToggleChannelButton(mask, doc->GetChannelCount(), waveChannels, int(i)))
            m_pDisplay->SetChannelMask(*next);
    }
}

bool CWaveView::PreTranslateMessage(MSG* msg) {
    // Esc ends what the display is doing (a drag, playback) before any key of the frame.
    if (const std::optional<bool> handled = PreTranslateForDisplay(*this, m_wndDisplay, *msg)) {
        // A value means the message was the display's to see, and true means the display used it.
        if (*handled) return true;
        // Then it stops the document's task; only an Esc typed here does, not one that
        // closes a menu or a window elsewhere.
        CAudioDoc* doc = GetAudioDoc();
        if (!doc || !doc->HasTask() || msg->message != WM_KEYDOWN || msg->wParam != VK_ESCAPE) return false;
        // The stop goes through the document's own command routing, as if ID_STOP_TASK had been
        // chosen.
        doc->OnCmdMsg(ID_STOP_TASK, CN_COMMAND, nullptr, nullptr);
        return true;
    }
    return CView::PreTranslateMessage(msg);
}

bool CWaveView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The view's own handling runs first, and its result is what this method returns in every
    // case.
    const bool handled = CView::OnWndMsg(message, wParam, lParam, result);
    // The display takes the keys and the wheel wherever they arrive in the view; it
    // takes its size from its own window, so the view's size is not passed on.
    if (ForwardToDisplay(m_wndDisplay, message, wParam, lParam, result) || !m_wndDisplay.GetSafeHwnd()) return handled;
    // A quick second click on a channel button toggles it again, as a user clicking twice expects.
    if (message == WM_LBUTTONDBLCLK) OnLButtonDown(UINT(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
        // For example, with the display's window at screen 355,235, a press at screen 400,300 is
        // sent to the display as 45,65; the display's answer becomes the message result when a
        // result is asked for.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(p);
        const RECT display = m_wndDisplay.GetWindowRect();
        if (display.Contains(p)) {
            // In the display's own coordinates, as its window would have had them.
            const LRESULT answer =
                m_wndDisplay.SendMessage(message, wParam, MAKELPARAM(p.x - display.left, p.y - display.top));
            if (result) *result = answer;
        }
    }
    return handled;
}

void CWaveView::OnActivateView(bool activate, CView* activateView, CView* deactiveView) {
    CView::OnActivateView(activate, activateView, deactiveView);
    // The main zoom bar shows the activated display's vertical zoom, or 100 when the display
    // reports none.
    if (m_pDisplay)
        if (CZoomBar* bar = CZoomBar::FindMainZoomBar()) {
            LONG percent = 100;
            m_pDisplay->GetVerticalZoom(&percent);
            bar->SetVerticalZoom(int(percent));
        }
    FocusDisplay(m_wndDisplay, activate);
    IAppServices* app = GetAppServices();
    // The services track one active view: they set the view being activated and forget the one
    // being left.
    if (app && activate) app->SetActiveView(activateView);
    if (app && !activate) app->ForgetActiveView(deactiveView);
}

// ---- update hints -------------------------------------------------------------------------------

void CWaveView::ShowWave() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !m_pDisplay) return;
    // The display and the time ruler both work on the document's current wave; the ruler gets its
    // markers through the wave's anchor list.
    m_pDisplay->SetWave(doc->GetWave());
    if (m_pTimeRuler) m_pTimeRuler->SetAnchors(CComQIPtr<IAnchorList>(doc->GetWave()));
    // A wave without channels leaves nothing selected; its channels get selected when
    // its audio arrives.
    m_bSelectChannelsOnAudio = doc->GetChannelCount() <= 0;
    // Earlier ranges were ranges of other audio.
    m_viewHistory.clear();
    m_selectionHistory.clear();
}

void CWaveView::OnInitialUpdate() {
    // A second window of a document comes after the document's audio arrived.
    ShowWave();
    CView::OnInitialUpdate();
}

void CWaveView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc) return;
    // Whatever the hint, the code after the switch then runs the pending channel selection and
    // refreshes both rulers.
    switch (hint) {
    case CAudioDoc::kHintInfo:
        Invalidate(true);
        break;
    case CAudioDoc::kHintNewAudio:
        ShowWave();
        break;
    case CAudioDoc::kHintTaskStarted:
        // The timer polls the task every kTaskTimerMs; OnTimer stops it and restores the view
        // panes once the task ends.
        SetTimer(kTaskTimer, kTaskTimerMs);
        if (ITaskPaneFrame* frame = TaskPaneFrame()) frame->ShowTaskPanes();
        break;
    case CAudioDoc::kHintTaskEnded:
        KillTimer(kTaskTimer);
        if (ITaskPaneFrame* frame = TaskPaneFrame()) frame->ShowViewPanes();
        break;
    case CAudioDoc::kHintDisplay:
        ApplyDisplaySettings();
        if (m_pLevelRuler)
            m_pLevelRuler->SetDecibelScale(GetDocProfileInt("General", "DBVerticalAxis", 1) != 0 ? VARIANT_TRUE
                                                                                                 : VARIANT_FALSE);
        break;
    case CAudioDoc::kHintSection:
        if (auto* section = dynamic_cast<CSectionHint*>(hintObject); section && m_pDisplay) {
            // The positions before the display learns the new length, which may clamp them.
            const CSection selection = GetSelection();
            const std::int64_t cursor = GetCursor();
            // The display clamps to the length it knows, which the edit may have grown.
            GetLength();
            // A non-negative replaced length means that a range of that length at m_start was
            // swapped for the section, so the selection and cursor are mapped across by the ratio
            // of the lengths. Replacing 1000..1500 (500 samples) with 1000 samples gives a ratio
            // of 2.0; an empty replaced range takes 1.0 rather than dividing by zero.
            if (section->m_replacedLength >= 0) {
                const CSection before(section->m_start, section->m_start + section->m_replacedLength);
                const double ratio =
                    before.GetLength() > 0 ? double(section->GetLength()) / double(before.GetLength()) : 1.0;
                SetSelection(CSection(MapAnchorPosition(before, selection.m_start, ratio),
                                      MapAnchorPosition(before, selection.m_end, ratio)));
                SetCursor(MapAnchorPosition(before, cursor, ratio));
            } else {
                // Otherwise the hinted section itself becomes the selection.
                m_pDisplay->SetSelectionStart(section->m_start);
                m_pDisplay->SetSelectionEnd(section->m_end);
            }
        }
        break;
    default:
        CView::OnUpdate(sender, hint, hintObject);
        break;
    }
    // The marker and region panes list the active document's anchors, whose keys an
    // edit, undo or redo (hint 0) or an anchor change (hint 1) may have made stale.
    if (hint == CAudioDoc::kHintAll || hint == CAudioDoc::kHintInfo)
        if (IAppServices* app = GetAppServices(); app && app->GetActiveView() == this) app->RefreshViewLinks();

    // Runs after every hint, so a wave that arrived empty gets its channels selected once audio
    // comes.
    SelectChannelsOfNewAudio();
    LONG vz = 100;
    if (m_pDisplay) m_pDisplay->GetVerticalZoom(&vz);
    if (m_pLevelRuler) {
        // The level ruler's scale follows the display's vertical zoom, which counts as 100 percent
        // when unreported.
        const waveview::LevelRange range = waveview::LevelRangeForZoom(vz);
        m_pLevelRuler->SetChannelCount(doc->GetChannelCount());
        m_pLevelRuler->SetMinimum(range.minimum);
        m_pLevelRuler->SetMaximum(range.maximum);
    }
    if (m_pTimeRuler) {
        // The display learns of edits when asked for its length; the range after that.
        GetLength();
        const CSection view = GetViewRange();
        m_pTimeRuler->SetViewStart(view.m_start);
        m_pTimeRuler->SetViewEnd(view.m_end);
        // Time format, bar length, rate and tempo are set again from the profile and the document
        // on every hint, so a change to any of them shows at the next update.
        m_pTimeRuler->SetTimeFormat(GetDocProfileInt("TimeString", "Mode", 0));
        m_pTimeRuler->SetBeatsPerBar(doc->m_nNumerator);
        m_pTimeRuler->SetSampleRate(doc->GetSampleRate());
        m_pTimeRuler->SetSamplesPerBeat(waveview::SamplesPerBeat(doc->GetSampleRate(), doc->m_fTempo));
    }
}

// Null when the parent frame is not a task-pane frame; each caller checks for that.
ITaskPaneFrame* CWaveView::TaskPaneFrame() const { return dynamic_cast<ITaskPaneFrame*>(GetParentFrame()); }

// ---- timers -------------------------------------------------------------------------------------

void CWaveView::OnTimer(UINT_PTR id) {
    if (id == kTaskTimer) {
        CAudioDoc* doc = GetAudioDoc();
        if (!doc || !doc->HasTask()) {
            // Another window of the document finished the task; this frame still shows
            // the task's panes.
            KillTimer(kTaskTimer);
            if (ITaskPaneFrame* frame = TaskPaneFrame()) frame->ShowViewPanes();
        } else if (!doc->GetTask()->IsRunning()) {
            // The task has ended while this window watched it: the timer stops and the view panes
            // return before the document is told that the task finished.
            KillTimer(kTaskTimer);
            if (ITaskPaneFrame* frame = TaskPaneFrame()) frame->ShowViewPanes();
            doc->OnTaskFinished();
        }
    } else if (id == kWindTimer && m_pDisplay) {
        // Each tick moves the cursor to WindPosition of its current place, the document's rate,
        // the length and the wind direction; without a document the rate passed is 0.
        const std::int64_t cursor = GetCursor();
        if (IsPlaying()) {
            // Playback took over; the cursor is the display's now.
            EndWinding();
        } else {
            CAudioDoc* doc = GetAudioDoc();
            const LONG rate = doc ? doc->GetSampleRate() : 0;
            m_pDisplay->SetCursor(waveview::WindPosition(cursor, rate, GetLength(), m_nWindState));
        }
    }
    CView::OnTimer(id);
}

// ---- display events -------------------------------------------------------------------------------

void CWaveView::OnSelectionChanging(const ControlEvent& e) {
    // Appends the event's first and third arguments as a start and an end; the list grows until
    // ShowWave clears it.
    m_selectionHistory.emplace_back(e.LongLong(0), e.LongLong(2));
}

void CWaveView::OnViewChanging(const ControlEvent& e) { m_viewHistory.emplace_back(e.LongLong(0), e.LongLong(2)); }

void CWaveView::SelectChannelsOfNewAudio() {
    CAudioDoc* doc = GetAudioDoc();
    // This runs only once: the flag that ShowWave sets for an empty wave is cleared the first time
    // the document has channels.
    if (!m_bSelectChannelsOnAudio || !doc || !m_pDisplay || doc->GetChannelCount() <= 0) return;
    m_bSelectChannelsOnAudio = false;
    // Selects every channel the document has.
    m_pDisplay->SetChannelMask(LONG(waveview::AllChannels(doc->GetChannelCount())));
}

void CWaveView::OnViewChanged(const ControlEvent& e) {
    // The new visible range is given by the event's first and third arguments.
    const std::int64_t start = e.LongLong(0), end = e.LongLong(2);
    SelectChannelsOfNewAudio();
    CAudioDoc* doc = GetAudioDoc();
    // Audio inserted without a hint (a recovered document) first shows here.
    if (m_pLevelRuler && doc) m_pLevelRuler->SetChannelCount(doc->GetChannelCount());
    if (m_pTimeRuler) {
        m_pTimeRuler->SetSampleRate(doc ? doc->GetSampleRate() : 0);
        m_pTimeRuler->SetViewStart(start);
        m_pTimeRuler->SetViewEnd(end);
    }
    // When the whole wave is shown, the ruler's bottom margin is 7; otherwise it clears the
    // display's scroll bar, for example 17 + 6 = 23 for a 17-pixel bar.
    if (m_pLevelRuler)
        m_pLevelRuler->SetBottomMargin(start == 0 && end == GetLength() ? 7 : kScrollBarHeight + 6);
    // The channel buttons move with the strips.
    Invalidate(true);
}

void CWaveView::OnContextMenu(const ControlEvent&) { ShowContextMenu(IDR_WAVE_CONTEXT); }

void CWaveView::OnAnchorsChanged(const ControlEvent&) {
    // Sends the info hint to every view, which repaints each of them and, for the active view,
    // refreshes the marker and region panes.
    if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo, nullptr);
}

// ---- the view's operations ---------------------------------------------------------------------------

CSection CWaveView::GetSelection() const {
    // Both ends are 0 without a display.
    LONGLONG start = 0, end = 0;
    if (m_pDisplay) {
        m_pDisplay->GetSelectionStart(&start);
        m_pDisplay->GetSelectionEnd(&end);
    }
    return CSection(start, end);
}

CSection CWaveView::GetViewRange() const { return ViewRangeOf(m_pDisplay); }

LONG CWaveView::GetSelectedChannels() const {
    LONG mask = 0;
    if (m_pDisplay) m_pDisplay->GetChannelMask(&mask);
    CAudioDoc* doc = GetAudioDoc();
    // Mask bits beyond the document's channel count are dropped.
    return LONG(DWORD(mask) & waveview::AllChannels(doc ? doc->GetChannelCount() : 0));
}

int CWaveView::GetEditMode() const {
    VARIANT_BOOL zoom = VARIANT_FALSE, scrub = VARIANT_FALSE;
    if (m_pDisplay) {
        m_pDisplay->GetZoomMode(&zoom);
        m_pDisplay->GetScrubMode(&scrub);
    }
    // Zoom mode wins when the display reports both modes on.
    if (zoom) return kZoomMode;
    if (scrub) return kScrubMode;
    return kSelectMode;
}

// Besides giving the length, this call is what makes the display take in edits, which OnUpdate
// relies on; it returns 0 without a display.
std::int64_t CWaveView::GetLength() const {
    LONGLONG length = 0;
    if (m_pDisplay) m_pDisplay->GetLength(&length);
    return length;
}

std::int64_t CWaveView::GetCursor() const { return CursorOf(m_pDisplay); }

void CWaveView::SetCursor(std::int64_t position) {
    if (m_pDisplay) m_pDisplay->SetCursor(position);
}

void CWaveView::SetSelection(const CSection& selection) {
    if (!m_pDisplay) return;
    m_pDisplay->SetSelectionStart(selection.m_start);
    m_pDisplay->SetSelectionEnd(selection.m_end);
}

bool CWaveView::IsPlaying() const {
    VARIANT_BOOL playing = VARIANT_FALSE;
    if (m_pDisplay) m_pDisplay->IsPlaying(&playing);
    // Only VARIANT_TRUE counts as playing.
    return playing == VARIANT_TRUE;
}

bool CWaveView::IsOutputPlaying() { return OutputPlays(GetAudioDocHost().GetOutputDriver()); }

bool CWaveView::IsDocumentPlaying() const {
    CDocument* doc = GetDocument();
    // Without a document only this view is checked; with one, the result is true as soon as any of
    // the document's wave views plays.
    if (!doc) return IsPlaying();
    for (CView* v : doc->GetViews())
        if (auto* wave = dynamic_cast<CWaveView*>(v); wave && wave->IsPlaying()) return true;
    return false;
}

std::string CWaveView::GetFormatText() const {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc) return {};
    const int channels = doc->GetChannelCount();
    // The format template gets the rate and the resolution, and the channel part follows: mono,
    // stereo, or otherwise the count itself, so 6 channels give the channels string with "6" and 0
    // channels give it with "0".
    std::string text = FormatText(LoadResString(IDS_FORMAT_TEXT),
                                  {std::to_string(doc->GetSampleRate()), std::to_string(doc->GetResolution())});
    if (channels == 1)
        text += LoadResString(IDS_MONO);
    else if (channels == 2)
        text += LoadResString(IDS_STEREO);
    else
        text += FormatText(LoadResString(IDS_CHANNELS), {std::to_string(channels)});
    return text;
}
