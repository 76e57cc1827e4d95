// CMultitrackView: the window of a session. Three hosted controls fill it: the
// multitrack display (child 100, edits the mixer itself for the mouse work), the track
// header strip (101) and the time ruler (102). The view turns the display's events into
// refreshes, menus, properties and recording, and runs the transport, view and editing
// commands, its own clip clipboard and the recording into a track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Mixer.h"
#include "editor/AudioDocIds.h"
#include "editor/DisplayView.h"
#include "editor/WaveViewEffects.h"
#include "editor/WaveViewIds.h"
#include "processing/Section.h"
#include "multitrack/ClipClipboard.h"
#include "multitrack/TrackPropertiesDlg.h"
#include "multitrack/TrackRecorder.h"
#include "platform/controls/MultitrackCtrl.h"
#include "platform/controls/TimeRulerCtrl.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Document.h"

class CMultitrackDoc;
class CCmdUI;

namespace mtview {
// Child ids of the controls and the view's timer.
constexpr int kDisplayId = 100, kHeaderId = 101, kRulerId = 102;
constexpr UINT_PTR kTimerId = 100;
constexpr UINT kTimerMs = 100;

// Commands of the view.
constexpr UINT ID_RECORD = 1400, ID_PLAY = 1401, ID_PLAY_ALL = 1403, ID_STOP = 1404, ID_PAUSE = 275;
constexpr UINT ID_NEW_TRACK = 33024, ID_REMOVE_TRACK = 33025, ID_DELETE = 1108, ID_GROUP = 33041, ID_UNGROUP = 33042,
               ID_EDIT_CLIP = 33043, ID_SPLIT = 33070, ID_CLIP_PROPERTIES = 33094,
               ID_SELECT_AFTER = 33049, ID_SELECT_BEFORE = 33050, ID_SELECT_TRACK = 33051, ID_SNAP_NONE = 33096,
               ID_SNAP_QUARTER = 33097, ID_SNAP_EIGHTH = 33100, ID_SNAP_SIXTEENTH = 33099,
               ID_VOLUME_CURVE = 33059, ID_PAN_CURVE = 33064, ID_DEPTH_CURVE = 33093,
               ID_FADE_RMS = 33038, ID_FADE_SINE = 33037, ID_FADE_LINEAR = 33036, ID_FADE_EXPONENTIAL = 33040,
               ID_FADE_LOGARITHMIC = 33039, ID_INSERT_FILES = 32954;
// The wave view's marker commands, which the session runs alike.
using waveeffects::ID_ADD_MARKER;
using waveeffects::ID_ADD_REGION;

// Menus and strings.
constexpr UINT IDR_SESSION_CONTEXT = 569, IDR_TRANSITIONS = 570, IDR_CLIP_CONTEXT = 571;
constexpr UINT IDS_ADD_MARKER = 510, IDS_ADD_REGION = 540,
               IDS_PASTE = 344, IDS_CUT = 327, IDS_UNDO_TEXT = 220, IDS_REDO_TEXT = 234,
               IDS_CANNOT_MOVE = 267, IDS_RECORD = 376, IDS_TRACK_REMOVED = 582,
               IDS_TRACK_ADDED = 583, IDS_CURVE_ADDED = 601, IDS_CURVE_REMOVED = 603, IDS_RECORDING_FILE = 606,
               IDS_RECORDING_NAME = 607, IDS_LAST_TRACK = 612,
               IDS_RECORDING_NOT_STARTED = 64343;

// Colours of the view's background and the ruler.
constexpr COLORREF kBackColour = 0xFFEEE8;
constexpr COLORREF kRulerForeColour = 0xB49678;
// The system's vertical scroll bar width, beside which the ruler stops.
constexpr int kScrollBarWidth = 16;
}  // namespace mtview

class CMultitrackView : public CDisplayView {
public:
    CMultitrackView();
    ~CMultitrackView() override;

    CMultitrackDoc* GetMultitrackDoc() const;
    IMixer* GetMixer() const;

    // The display's visible range ({0, 0} without a display); the status bar's pane.
    CSection GetSelection() const;
    CSection GetViewRange() const { return GetSelection(); }
    std::int64_t GetCursor() const;
    void SetCursor(std::int64_t position);
    LONG GetSelectedTrack() const;
    IMultitrackCtrl* GetDisplay() const { return m_pDisplay; }
    ITimeRulerCtrl* GetTimeRuler() const { return m_pTimeRuler; }
    ITrackHeaderCtrl* GetTrackHeader() const { return m_pTrackHeader; }
    CWnd& GetDisplayWindow() { return m_wndDisplay; }
    CTrackPropertiesDlg& GetTrackProperties() { return m_dlgTrackProperties; }
    const CClipClipboard& GetClipboard() const { return m_clipboard; }
    const CTrackRecorder& GetRecorder() const { return m_recorder; }
    bool IsRecording() const { return m_nRecordingKey != 0; }
    LONGLONG GetRecordingKey() const { return m_nRecordingKey; }
    const std::string& GetRecordingPath() const { return m_strRecordingPath; }

    // Framework.
    int OnCreate() override;
    void OnDestroy() override;
    bool OnEraseBkgnd(CDC* dc) override;
    void OnDraw(CDC* dc) override;
    void OnTimer(UINT_PTR id) override;
    bool PreTranslateMessage(MSG* msg) override;
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnActivateView(bool activate, CView* activateView, CView* deactiveView) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

    // The display's events.
    void OnDisplayEvent(LONG code, IUnknown* object);
    void OnDisplayRangeChanged(LONG startHigh, LONG startLow, LONG endHigh, LONG endLow);
    void OnDisplayImportFile(const std::string& path);
    void OnDisplayInsertRequest();

    void SyncRulerToTempo();
    void ShowSessionContextMenu(IUnknown* object);
    void ShowTransitionContextMenu(IUnknown* object);
    void ShowTrackProperties(IUnknown* object);
    // The object the last context menu was opened for. Held: the main menu's clip and
    // transition commands may reach it after its clip was deleted.
    IUnknown* GetContextObject() const { return m_pContextObject; }
    void SetContextObject(IUnknown* object) { m_pContextObject = object; }

    // Editing.
    void SelectClips(bool after, LONGLONG position, LONG firstTrack, LONG lastTrack);
    LONGLONG GetSnapLength(int division) const;
    bool HasCurve(REFGUID key) const;
    void AddCurve(REFGUID key);
    void RemoveCurve(REFGUID key);
    void OpenClipInEditor(IUnknown* object);
    void ClearClipboard() { m_clipboard.Clear(); }

    // Recording.
    void StartTrackRecording(IUnknown* track);
    void StopTrackRecording();

    int m_nMarkerCount = 1;
    int m_nRegionCount = 1;

protected:
    // The playback device the session plays through and a duplex recording shares.
    virtual IUnknown* GetPlaybackDriver() const;

private:
    void CreateControls();
    void LayOut(int cx, int cy) override;
    void OnControlEvent1(const ControlEvent& e);
    void OnControlEvent2(const ControlEvent& e);
    void OnControlEvent3(const ControlEvent& e);
    void OnControlEvent4(const ControlEvent& e);
    void ShowMenu(UINT menuId, IUnknown* object);
    bool SessionPlays() const;
    std::vector<LONGLONG> SelectedClipKeys() const;
    // Whether "Clip trennen" finds a clip reaching over the cursor.
    bool HasClipToSplit() const;
    CComPtr<ITrack> SelectedTrack() const;
    void FireMixer(LONG code);
    // Runs the timer only while a take records or a clip source still decodes: an idle
    // session wakes nobody.
    void UpdateTimer();
    void RecordingTick();
    // The failure of a take: string `withCause` (one "%s") with the driver's reason.
    void ShowRecordingFailure(UINT withCause);

    // Commands (MultitrackView.cpp: transport and view; MultitrackViewEdit.cpp: editing).
    void AddTransportCommands();
    void AddEditCommands();
    void OnNewTrack();
    void OnRemoveTrack();
    void OnCopy(bool cut);
    void OnPaste();
    void OnAddAnchor(bool region);
    void OnToggleCurve(REFGUID key);
    void OnTransitionShape(SHORT shape);
    void OnUpdateTransitionShape(CCmdUI* ui, SHORT shape);
    void OnClipProperties();
    // The clip the properties command works on: the right-clicked one while it is
    // selected, else the only selected clip; null otherwise.
    CComPtr<IUnknown> PropertiesClip() const;
    void OnInsertFiles();
    void OnUndoRedo(bool redo);
    void OnUpdateUndoRedo(CCmdUI* ui, bool redo);

    CAXControl m_wndTimeRuler;
    CComPtr<ITimeRulerCtrl> m_pTimeRuler;
    CAXControl m_wndTrackHeader;
    CComPtr<ITrackHeaderCtrl> m_pTrackHeader;
    CComPtr<IUnknown> m_pContextObject;
    CTrackRecorder m_recorder;
    LONGLONG m_nRecordingKey = 0;
    CComPtr<ITrack> m_pRecordingTrack;
    std::string m_strRecordingPath;
    CClipClipboard m_clipboard;
    CTrackPropertiesDlg m_dlgTrackProperties;
    CAXControl m_wndDisplay;
    CComPtr<IMultitrackCtrl> m_pDisplay;
    bool m_bTimerRunning = false;
};
