// The session view: its controls and their layout, the display's events, context menus,
// the track properties window, the timer, and the transport and view commands.
#include "multitrack/MultitrackView.h"

#include <algorithm>

#include "common/engine/Anchors.h"
#include "common/engine/Devices.h"
#include "editor/AudioDocHost.h"
#include "multitrack/MultitrackDoc.h"
#include "platform/ui/App.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/DisplayForwarding.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "services/AppServices.h"

using namespace mtview;

// ---- construction -------------------------------------------------------------------------------

CMultitrackView::CMultitrackView() {
    // Each of the display's four event ids goes to its own handler, which unpacks the raw event
    // arguments into a typed call on the matching OnDisplay method.
    ON_EVENT(kDisplayId, DISPID_MULTITRACK_EVENT, OnControlEvent1);
    ON_EVENT(kDisplayId, DISPID_MULTITRACK_EVENT_RANGE, OnControlEvent2);
    ON_EVENT(kDisplayId, DISPID_MULTITRACK_EVENT_DROPFILE, OnControlEvent3);
    ON_EVENT(kDisplayId, DISPID_MULTITRACK_EVENT_INSERT, OnControlEvent4);
    // The command tables are filled once, at construction, so every command and its enabling rule
    // are in place before any window exists.
    AddTransportCommands();
    AddEditCommands();
}

CMultitrackView::~CMultitrackView() {
    // A capture still running ends before the objects it writes into go.
    m_recorder.Shutdown();
    // The clip clipboard and the modeless properties window go before the control pointers are
    // released below, while the controls they may refer to still exist.
    m_clipboard.Clear();
    if (m_dlgTrackProperties.GetSafeHwnd()) m_dlgTrackProperties.DestroyWindow();
    // The interface pointers are released explicitly here, after the recorder and the dialog are
    // gone, rather than left to member destruction.
    m_pRecordingTrack.Release();
    m_pDisplay.Release();
    m_pTrackHeader.Release();
    m_pTimeRuler.Release();
}

// Null when the view has no document or its document is of another type; every caller here tests
// for that.
CMultitrackDoc* CMultitrackView::GetMultitrackDoc() const { return dynamic_cast<CMultitrackDoc*>(GetDocument()); }

// Null whenever there is no session document, so callers test the mixer before using it.
IMixer* CMultitrackView::GetMixer() const {
    CMultitrackDoc* doc = GetMultitrackDoc();
    return doc ? doc->GetMixer() : nullptr;
}

// The host's output driver; being virtual, a derived view can supply another one.
IUnknown* CMultitrackView::GetPlaybackDriver() const { return GetAudioDocHost().GetOutputDriver(); }

// ---- creation and layout --------------------------------------------------------------------

int CMultitrackView::OnCreate() {
    // Returning -1 makes the framework abandon the window's creation.
    if (CView::OnCreate() == -1) return -1;
    // The controls are made first so that the layout at the end of this method has windows to
    // move.
    CreateControls();
    UpdateTimer();  // sources read with the session may still decode
    // The properties window is created once, hidden and without a parent; it gets the mixer only
    // when its creation succeeds. ShowTrackProperties shows it later only if its window exists.
    if (m_dlgTrackProperties.Create(CTrackPropertiesDlg::IDD, nullptr)) {
        m_dlgTrackProperties.SetMixer(GetMixer());
        m_dlgTrackProperties.Refresh();
    }
    // The window may have its size already; no size message comes for that one.
    const RECT client = GetClientRect();
    LayOut(client.Width(), client.Height());
    return 0;
}

// Every control is created with an empty rectangle, because LayOut places them afterwards. When a
// creation or an interface query fails, that control's pointer stays null, and later uses test it.
void CMultitrackView::CreateControls() {
    const RECT none{};
    CMultitrackDoc* doc = GetMultitrackDoc();
    m_wndDisplay.SetClassId(CLSID_MultitrackCtrl);
    if (m_wndDisplay.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, kDisplayId))
        m_pDisplay = CComQIPtr<IMultitrackCtrl>(m_wndDisplay.GetControlUnknown());
    // The display edits the document's own mixer and plays through its player, so nothing is
    // copied between them.
    if (m_pDisplay && doc) {
        m_pDisplay->SetMixer(doc->GetMixer());
        m_pDisplay->SetPlayer(doc->GetPlayer());
    }

    m_wndTrackHeader.SetClassId(CLSID_TrackHeaderCtrl);
    if (m_wndTrackHeader.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, kHeaderId))
        m_pTrackHeader = CComQIPtr<ITrackHeaderCtrl>(m_wndTrackHeader.GetControlUnknown());
    // The header follows the display's tracks; it is given the display pointer even when that
    // pointer is null.
    if (m_pTrackHeader) m_pTrackHeader->SetMultitrackCtrl(m_pDisplay);

    m_wndTimeRuler.SetClassId(CLSID_TimeRulerCtrl);
    if (m_wndTimeRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, kRulerId))
        m_pTimeRuler = CComQIPtr<ITimeRulerCtrl>(m_wndTimeRuler.GetControlUnknown());
    if (m_pTimeRuler) {
        // Without a document the ruler starts at rate 0 until SyncRulerToTempo sets the session's
        // rate.
        m_pTimeRuler->SetSampleRate(doc ? doc->GetSampleRate() : 0);
        m_pTimeRuler->SetBackColor(kBackColour);
        m_pTimeRuler->SetForeColor(kRulerForeColour);
        m_pTimeRuler->SetDisplayFlags(0);
        // This is the same profile setting that OnUpdate reads again for hint 4.
        m_pTimeRuler->SetTimeFormat(GetDocProfileInt("TimeString", "Mode", 0));
        // The ruler shows the mixer's markers when the mixer offers an anchor list; otherwise it
        // gets null.
        m_pTimeRuler->SetAnchorList(CComQIPtr<IAnchorList>(GetMixer()));
        // The display reports later changes of its range (event 2); this is where it starts.
        const CSection range = GetSelection();
        m_pTimeRuler->SetViewStart(range.m_start);
        m_pTimeRuler->SetViewEnd(range.m_end);
    }
}

// Clearing the flag together with the timer keeps UpdateTimer's record in step with the real timer
// state.
void CMultitrackView::OnDestroy() {
    KillTimer(kTimerId);
    m_bTimerRunning = false;
    // Playback must not outlive the window that shows it.
    if (m_pDisplay) m_pDisplay->Stop();
    // The application must not keep a pointer to a view whose window is gone.
    if (IAppServices* app = GetAppServices()) app->ForgetActiveView(this);
    CView::OnDestroy();
}

// The display reports the header's width and the ruler's height; without its layout interface both
// are 0 and the display fills the view. Example: for an 800×600 client with h=120 and r=30, the
// display sits at (120,30) with size 680×570, the ruler at (120,0) with size 664×30, and the
// header at (0,0) with size 120×600.
void CMultitrackView::LayOut(int cx, int cy) {
    LONG header = 0, ruler = 0;
    if (CComQIPtr<IMultitrackCtrlLayout> layout(m_pDisplay); layout) layout->GetLayout(0, &header, &ruler);
    const int h = int(header), r = int(ruler);
    // Sizes are clamped at 0 for a client area smaller than the header or the ruler.
    if (m_wndDisplay.GetSafeHwnd()) m_wndDisplay.MoveWindow(h, r, std::max(0, cx - h), std::max(0, cy - r), true);
    // The ruler stops short of the display's vertical scroll bar, so its scale lines up with the
    // display's drawing area.
    if (m_wndTimeRuler.GetSafeHwnd())
        m_wndTimeRuler.MoveWindow(h, 0, std::max(0, cx - h - kScrollBarWidth), r, true);
    if (m_wndTrackHeader.GetSafeHwnd()) m_wndTrackHeader.MoveWindow(0, 0, h, cy, true);
}

// Returning true tells the framework the background is painted. OnDraw is empty because the three
// controls paint the rest.
bool CMultitrackView::OnEraseBkgnd(CDC* dc) {
    FillSolid(dc, GetClientRect(), kBackColour);
    return true;
}

void CMultitrackView::OnDraw(CDC*) {}

// A value from the helper decides the message on its own; an empty result lets the base class
// translate it as usual.
bool CMultitrackView::PreTranslateMessage(MSG* msg) {
    // Esc clears the display's selection wherever the focus is inside the view.
    if (const std::optional<bool> handled = PreTranslateForDisplay(*this, m_wndDisplay, *msg)) return *handled;
    return CView::PreTranslateMessage(msg);
}

// The base handling runs first and its result is returned; the display sees the message afterwards
// in any case.
bool CMultitrackView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const bool handled = CView::OnWndMsg(message, wParam, lParam, result);
    // The display takes its size from its own window: the view's size would give it the
    // header's and the ruler's room as well.
    ForwardToDisplay(m_wndDisplay, message, wParam, lParam, result);
    return handled;
}

// Application services track one active view: it is set on activation, and the view that was
// deactivated is forgotten.
void CMultitrackView::OnActivateView(bool activate, CView* activateView, CView* deactiveView) {
    CView::OnActivateView(activate, activateView, deactiveView);
    FocusDisplay(m_wndDisplay, activate);
    IAppServices* app = GetAppServices();
    if (app && activate) app->SetActiveView(activateView);
    if (app && !activate) app->ForgetActiveView(deactiveView);
}

// A watched-source hint only restarts or stops the timer. Every other hint except 4 resynchronises
// the ruler's range and tempo and refreshes the header.
void CMultitrackView::OnUpdate(CView*, LPARAM hint, CObject*) {
    if (hint == CMultitrackDoc::kHintSourceWatched) return UpdateTimer();
    // Hint 4: the time display settings changed. The display follows the mixer itself.
    if (hint != 4) {
        if (m_pTimeRuler) {
            const CSection range = GetSelection();
            m_pTimeRuler->SetViewStart(range.m_start);
            m_pTimeRuler->SetViewEnd(range.m_end);
        }
        SyncRulerToTempo();
        if (m_pTrackHeader) m_pTrackHeader->Refresh();
        return;
    }
    if (m_pTimeRuler) m_pTimeRuler->SetTimeFormat(GetDocProfileInt("TimeString", "Mode", 0));
    SyncRulerToTempo();
    // The playback scroll mode is re-read with the time settings; its default comes from the
    // profile call.
    if (m_pDisplay) m_pDisplay->SetPlaybackScrollMode(GetDocProfileInt("General", "PlaybackScrollMode", 2));
}

// Copies the document's beats per bar, sample rate and tempo-derived beat length into the ruler.
// It does nothing without a ruler or a document.
void CMultitrackView::SyncRulerToTempo() {
    CMultitrackDoc* doc = GetMultitrackDoc();
    if (!m_pTimeRuler || !doc) return;
    m_pTimeRuler->SetBeatsPerBar(doc->m_nBeatsPerBar);
    m_pTimeRuler->SetSampleRate(doc->GetSampleRate());
    // Samples per beat comes from the rate and the tempo through the shared session helper, the
    // same helper family GetSnapLength uses.
    m_pTimeRuler->SetSamplesPerBeat(sessionedit::RulerSamplesPerBeat(doc->GetSampleRate(), doc->m_fTempo));
}

// ---- the display's events -------------------------------------------------------------------------

void CMultitrackView::OnControlEvent1(const ControlEvent& e) { OnDisplayEvent(e.Long(0), e.Unknown(1)); }

// The range event carries two 64-bit positions, each split into a high and a low 32-bit half.
void CMultitrackView::OnControlEvent2(const ControlEvent& e) {
    OnDisplayRangeChanged(e.Long(0), e.Long(1), e.Long(2), e.Long(3));
}

// The dropped file's path is the event's only argument.
void CMultitrackView::OnControlEvent3(const ControlEvent& e) { OnDisplayImportFile(e.String(0)); }

void CMultitrackView::OnControlEvent4(const ControlEvent&) { OnDisplayInsertRequest(); }

// Maps the display's notification codes to view actions. The object argument means something
// different for each code: a track, a clip, a source or the mixer.
void CMultitrackView::OnDisplayEvent(LONG code, IUnknown* object) {
    CMultitrackDoc* doc = GetMultitrackDoc();
    switch (code) {
    // These three codes share one response: refresh the track header, re-apply the tempo to the
    // ruler, and let the application refresh its links between views.
    case MULTITRACK_CODE_REFRESH:
    case MULTITRACK_CODE_TRACKS:
    case MULTITRACK_CODE_SESSION:
        if (m_pTrackHeader) m_pTrackHeader->Refresh();
        SyncRulerToTempo();
        if (IAppServices* app = GetAppServices()) app->RefreshViewLinks();
        break;
    case MULTITRACK_CODE_STORE_UNDO:
        // The document hears the mixer's event 2 itself; the relayed copy would record
        // every step twice.
        break;
    // The document takes the new source, so it can follow that source's decoding.
    case MULTITRACK_CODE_ADD_SOURCE:
        if (doc) doc->AddSource(object);
        break;
    // Here the object is the track to record into; StartTrackRecording receives it unchanged.
    case MULTITRACK_CODE_RECORD:
        StartTrackRecording(object);
        break;
    case MULTITRACK_CODE_CONTEXT_MENU:
        ShowSessionContextMenu(object);
        break;
    case MULTITRACK_CODE_PROPERTIES:
        ShowTrackProperties(object);
        break;
    // A playback that ends while a take is running ends that take as well.
    case MULTITRACK_CODE_PLAY_ENDED:
        if (m_nRecordingKey != 0) StopTrackRecording();
        break;
    case MULTITRACK_CODE_OPEN_CLIP:
        OpenClipInEditor(object);
        break;
    case MULTITRACK_CODE_TRANSITION_MENU:
        ShowTransitionContextMenu(object);
        break;
    // Codes the view does not know are ignored.
    default:
        break;
    }
}

// Does nothing once the ruler is gone or its window is destroyed, for example when events arrive
// during teardown.
void CMultitrackView::OnDisplayRangeChanged(LONG startHigh, LONG startLow, LONG endHigh, LONG endLow) {
    if (!m_pTimeRuler || !m_wndTimeRuler.GetSafeHwnd()) return;
    // Going through ULONG keeps a negative low half from sign-extending into the high one.
    // Example: high=1 and low=-1 (0xFFFFFFFF) give 4294967296 + 4294967295 = 8589934591.
    auto join = [](LONG high, LONG low) { return LONGLONG((ULONGLONG(ULONG(high)) << 32) | ULONG(low)); };
    m_pTimeRuler->SetViewStart(join(startHigh, startLow));
    m_pTimeRuler->SetViewEnd(join(endHigh, endLow));
}

// A dropped file becomes a clip at the cursor on the selected track, and the cursor then moves
// past it.
void CMultitrackView::OnDisplayImportFile(const std::string& path) {
    CMultitrackDoc* doc = GetMultitrackDoc();
    if (!doc || !m_pDisplay) return;
    // The length starts at 0, so the cursor stays where it is if the import reports no length.
    LONGLONG length = 0;
    doc->ImportFileAsClip(path, GetCursor(), GetSelectedTrack(), &length);
    SetCursor(GetCursor() + length);
}

// The display's insert request goes through the command map, so it runs OnInsertFiles exactly as
// the menu command does.
void CMultitrackView::OnDisplayInsertRequest() { SendMessage(WM_COMMAND, ID_INSERT_FILES); }

// ---- menus and properties ----------------------------------------------------------------------------

void CMultitrackView::ShowMenu(UINT menuId, IUnknown* object) {
    // The object is stored before the menu opens, because the menu's commands reach it afterwards
    // through m_pContextObject.
    m_pContextObject = object;
    ShowContextMenu(menuId);
}

// COM identity is compared through IUnknown: the session menu opens only when the clicked object
// is the mixer itself, and the clip menu when it is a file source. Any other object opens no menu.
void CMultitrackView::ShowSessionContextMenu(IUnknown* object) {
    CComPtr<IUnknown> mixer;
    if (IMixer* m = GetMixer()) m->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mixer));
    CComPtr<IUnknown> identity;
    if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (identity && identity == mixer)
        ShowMenu(IDR_SESSION_CONTEXT, object);
    else if (CComQIPtr<IFileSource>(object))
        ShowMenu(IDR_CLIP_CONTEXT, object);
}

void CMultitrackView::ShowTransitionContextMenu(IUnknown* object) { ShowMenu(IDR_TRANSITIONS, object); }

// The track is handed over as keyed values (null if it has none). The dialog refreshes, loads and
// lists its effects before it is shown, and it is shown only if its window exists.
void CMultitrackView::ShowTrackProperties(IUnknown* object) {
    m_dlgTrackProperties.SetTrack(CComQIPtr<IKeyedValues>(object));
    m_dlgTrackProperties.Refresh();
    m_dlgTrackProperties.LoadEffects();
    m_dlgTrackProperties.FillEffectTree();
    if (m_dlgTrackProperties.GetSafeHwnd()) m_dlgTrackProperties.ShowWindow(SW_SHOW);
}

// ---- the timer ------------------------------------------------------------------------------------

void CMultitrackView::OnTimer(UINT_PTR id) {
    // Timers other than the view's own are left to the base class.
    CView::OnTimer(id);
    if (id != kTimerId) return;
    if (m_nRecordingKey != 0 && !SessionPlays()) {
        // Playback ended without the display seeing its end (a device that failed): the
        // take ends with it.
        if (m_pDisplay) m_pDisplay->Stop();
        // Stopping the display can already end the take through its play-ended event, hence the
        // second test.
        if (m_nRecordingKey != 0) StopTrackRecording();
    }
    // Each tick while recording lets the take advance.
    if (m_nRecordingKey != 0) RecordingTick();
    if (CMultitrackDoc* doc = GetMultitrackDoc()) doc->UpdateSources();
    // Re-evaluated after every tick, so the timer stops by itself once the take has ended and no
    // source is still watched.
    UpdateTimer();
}

// The timer is wanted while a take runs or the document watches at least one source. Example: no
// take and 2 watched sources sets the timer; once both are done, the next call kills it.
void CMultitrackView::UpdateTimer() {
    const CMultitrackDoc* doc = GetMultitrackDoc();
    const bool wanted = m_nRecordingKey != 0 || (doc && doc->GetWatchedSourceCount() > 0);
    // Nothing changes when the state already matches, or when there is no window yet (before
    // OnCreate) or any more.
    if (wanted == m_bTimerRunning || !GetSafeHwnd()) return;
    if (wanted)
        SetTimer(kTimerId, kTimerMs);
    else
        KillTimer(kTimerId);
    m_bTimerRunning = wanted;
}

// ---- the view's operations ----------------------------------------------------------------------------

CSection CMultitrackView::GetSelection() const { return ViewRangeOf(m_pDisplay); }

std::int64_t CMultitrackView::GetCursor() const { return CursorOf(m_pDisplay); }

void CMultitrackView::SetCursor(std::int64_t position) {
    if (m_pDisplay) m_pDisplay->SetCursor(position);
}

// -1 means no selected track, and also no display.
LONG CMultitrackView::GetSelectedTrack() const {
    LONG track = -1;
    if (m_pDisplay) m_pDisplay->GetSelectedTrack(&track);
    return track;
}

// Only the player's playing flag counts; the paused and third flags are read but not used. Without
// a document or player the session counts as stopped.
bool CMultitrackView::SessionPlays() const {
    CMultitrackDoc* doc = GetMultitrackDoc();
    VARIANT_BOOL playing = VARIANT_FALSE, paused = VARIANT_FALSE, reserved = VARIANT_FALSE;
    if (doc && doc->GetPlayer()) doc->GetPlayer()->GetState(&playing, &paused, &reserved);
    return playing == VARIANT_TRUE;
}

// The mixer is passed as the source of its own event; nothing happens without a mixer.
void CMultitrackView::FireMixer(LONG code) {
    if (IMixer* mixer = GetMixer()) mixer->FireEvent(code, mixer);
}

// ---- transport and view commands ------------------------------------------------------------------

void CMultitrackView::AddTransportCommands() {
    // Play and Play All are enabled only while the output driver is idle.
    auto outputIdle = [this] { return !OutputPlays(GetPlaybackDriver()); };
    // Record works on the selected track and does nothing when the mixer gives no track for it.
    AddCommand(ID_RECORD, ID_RECORD, [this](UINT) {
        CComPtr<ITrack> track = SelectedTrack();
        if (track) StartTrackRecording(track);
    });
    AddCommand(ID_PLAY, ID_PLAY, [this](UINT) {
        if (m_pDisplay) m_pDisplay->Play(-1, -1);
    });
    // Play All differs from Play only in its first argument, 0.
    AddCommand(ID_PLAY_ALL, ID_PLAY_ALL, [this](UINT) {
        if (m_pDisplay) m_pDisplay->Play(0, -1);
    });
    AddUpdate(ID_PLAY, ID_PLAY, [outputIdle](CCmdUI* ui) { ui->Enable(outputIdle()); });
    AddUpdate(ID_PLAY_ALL, ID_PLAY_ALL, [outputIdle](CCmdUI* ui) { ui->Enable(outputIdle()); });
    AddCommand(ID_STOP, ID_STOP, [this](UINT) {
        if (m_pDisplay) m_pDisplay->Stop();
        // A recording ends with its playback, whoever stopped it.
        if (m_nRecordingKey != 0) StopTrackRecording();
    });
    AddCommand(ID_PAUSE, ID_PAUSE, [this](UINT) {
        if (m_pDisplay) m_pDisplay->Pause();
    });
    // A take can always be ended.
    AddUpdate(ID_STOP, ID_STOP, [this](CCmdUI* ui) { ui->Enable(SessionPlays() || IsRecording()); });
    // Pause is enabled only while the player reports playing.
    AddUpdate(ID_PAUSE, ID_PAUSE, [this](CCmdUI* ui) { ui->Enable(SessionPlays()); });

    AddCommand(ID_ZOOM_IN, ID_ZOOM_IN, [this](UINT) {
        if (m_pDisplay) m_pDisplay->ZoomIn();
    });
    AddCommand(ID_ZOOM_OUT, ID_ZOOM_OUT, [this](UINT) {
        if (m_pDisplay) m_pDisplay->ZoomOut();
    });
    // Shows the whole mix from sample 0 to its length. An empty session (length 0) leaves the view
    // unchanged.
    AddCommand(ID_VIEW_ALL, ID_VIEW_ALL, [this](UINT) {
        IMixer* mixer = GetMixer();
        LONGLONG length = 0;
        if (mixer) mixer->GetLength(&length);
        if (length > 0 && m_pDisplay) {
            m_pDisplay->SetViewStart(0);
            m_pDisplay->SetViewEnd(length);
        }
    });
    // The display's end position, or 0 without a display; it is read afresh on each use.
    auto end = [this] {
        LONGLONG frame = 0;
        if (m_pDisplay) m_pDisplay->GetEnd(&frame);
        return frame;
    };
    AddCommand(ID_CURSOR_START, ID_CURSOR_START, [this](UINT) { SetCursor(0); });
    // Each cursor command is disabled when the cursor is already where it would move it.
    AddUpdate(ID_CURSOR_START, ID_CURSOR_START, [this](CCmdUI* ui) { ui->Enable(GetCursor() != 0); });
    AddCommand(ID_CURSOR_END, ID_CURSOR_END, [this, end](UINT) { SetCursor(end()); });
    AddUpdate(ID_CURSOR_END, ID_CURSOR_END, [this, end](CCmdUI* ui) { ui->Enable(GetCursor() != end()); });
}
