// The multitrack display control and its track header strip.
//
// The display shows a session's mixer: one lane per track (its height the track's
// display value, kDisplayKey) with the clips, their waveforms from the engine's peak
// summaries, crossfades, curves, markers, the selection, the cursor and the play
// position. It edits the mixer itself for the mouse work; each such edit is one
// bracket (IMixer::BeginEdit(−1, text) … EndEdit), so one undo step.
//
// Events of the display (dispatch ids):
//   1 (LONG code, IUnknown* object): the mixer's own events relayed as they come
//     (1, 3, 4, 6 refresh; 2 an undoable step, the object answers IMixer; 7 a clip
//     source to watch), and the display's codes below;
//   2 (LONG start hi, LONG start lo, LONG end hi, LONG end lo): the visible range;
//   3 (BSTR path): a file dropped from the desktop, once per file;
//   4 (): insert request (double click on an empty lane).
// The track header raises nothing itself; its buttons go through the display's event 1.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/win/WinTypes.h"

struct IMultitrackCtrl : IDispatch {
    // 7: the session (IMixer); the display keeps a reference and follows its events.
    virtual HRESULT SetMixer(IUnknown* mixer) = 0;
    virtual HRESULT GetMixer(IUnknown** mixer) = 0;             // 8
    virtual HRESULT ZoomIn() = 0;                               // 9: half the visible length
    virtual HRESULT ZoomOut() = 0;                              // 10: twice the visible length
    virtual HRESULT GetViewStart(LONGLONG* frame) = 0;          // 11
    virtual HRESULT SetViewStart(LONGLONG frame) = 0;           // 12
    virtual HRESULT GetViewEnd(LONGLONG* frame) = 0;            // 13
    virtual HRESULT SetViewEnd(LONGLONG frame) = 0;             // 14
    virtual HRESULT GetCursor(LONGLONG* frame) = 0;             // 15
    virtual HRESULT SetCursor(LONGLONG frame) = 0;              // 16; below 0 counts as 0
    virtual HRESULT GetSelectedTrack(LONG* index) = 0;          // 17; −1 when there is no track
    virtual HRESULT SetSelectedTrack(LONG index) = 0;           // 18
    virtual HRESULT GetSelectedClipCount(LONG* count) = 0;      // 19
    virtual HRESULT GetSelectedClip(LONG index, LONGLONG* key) = 0;  // 20
    // 21: the end of the session (IMixer::GetLength).
    virtual HRESULT GetEnd(LONGLONG* frame) = 0;
    virtual HRESULT GetSnap(LONGLONG* frames) = 0;              // 22
    virtual HRESULT SetSnap(LONGLONG frames) = 0;               // 23; 1 (or less) means no snap
    // 24: the frame being heard while playing, else the cursor.
    virtual HRESULT GetPlayPosition(LONGLONG* frame) = 0;
    virtual HRESULT IsPlaying(VARIANT_BOOL* playing) = 0;       // 25: VARIANT_TRUE (−1) while it plays
    // 26: the session player (ISessionPlayer) that plays the mixer; Play needs it.
    virtual HRESULT SetPlayer(IUnknown* player) = 0;
    virtual HRESULT ClearSelection() = 0;                       // 27: no clip selected
    // 28: start −1 from the cursor, 0 from the start; end −1 stops at the session's
    // end, 0 runs on until stopped. While paused, Play resumes where it paused.
    virtual HRESULT Play(LONG start, LONG end) = 0;
    virtual HRESULT Stop() = 0;                                 // 29: the cursor stays where play began
    virtual HRESULT Pause() = 0;                                // 30: keeps the position
    virtual HRESULT DeleteSelection() = 0;                      // 31: "Clips löschen"
    virtual HRESULT SelectClip(LONGLONG key, LONG selected) = 0;  // 32
    // 33: one group id for the selected clips, kept with each member's source.
    virtual HRESULT GroupSelection() = 0;
    virtual HRESULT UngroupSelection() = 0;                     // 34
    virtual HRESULT IsGroupSelected(VARIANT_BOOL* grouped) = 0;  // 35
    // 36: splits the selected clips under the cursor (none selected: the selected
    // track's clip under it) into two clips sharing the source.
    virtual HRESULT SplitAtCursor() = 0;
    virtual HRESULT GetPlaybackScrollMode(LONG* mode) = 0;      // 37
    // 38: 0 no scrolling, 1 page jumps, 2 keep the play position in view, 3 centred.
    virtual HRESULT SetPlaybackScrollMode(LONG mode) = 0;
};
COM_INTERFACE_ID(IMultitrackCtrl, "{B6483C51-789C-4C46-94F5-40E7CAEBB249}");

// The display's layout, for its host.
struct IMultitrackCtrlLayout : IDispatch {
    virtual HRESULT SetHeaderWidth(LONG pixels) = 0;            // 7
    virtual HRESULT SetRulerHeight(LONG pixels) = 0;            // 8
    // 9: a track's lane in the display's client area (top scrolled); S_FALSE and 0, 0
    // for an index without a track.
    virtual HRESULT GetLane(LONG track, LONG* top, LONG* height) = 0;
    // 10: what 0 gives the header strip's width and the time ruler's height in pixels.
    virtual HRESULT GetLayout(LONG what, LONG* headerWidth, LONG* rulerHeight) = 0;
};
COM_INTERFACE_ID(IMultitrackCtrlLayout, "{D939A56A-92C6-8E41-EFA0-EA06B56C034B}");

struct _IMultitrackCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IMultitrackCtrlEvents, "{6156F146-D739-4A5C-839F-97E600515ABF}");
inline constexpr CLSID CLSID_MultitrackCtrl = MakeGuid("{085FFAC8-70D2-4F12-9677-C9DB719627D3}");

struct ITrackHeaderCtrl : IDispatch {
    // 7: the display whose tracks the header lists (held).
    virtual HRESULT SetMultitrackCtrl(IMultitrackCtrl* display) = 0;
    virtual HRESULT Refresh() = 0;  // 8: reads the tracks again
};
COM_INTERFACE_ID(ITrackHeaderCtrl, "{4B3DD970-7269-4D43-B0C8-FC165C17071B}");
struct _ITrackHeaderCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ITrackHeaderCtrlEvents, "{89245431-34B3-4727-BBFE-C552573037FF}");
inline constexpr CLSID CLSID_TrackHeaderCtrl = MakeGuid("{1F29C1E9-9901-4221-A75F-30A5FDFDF63E}");

// Dispatch ids of the display's events.
constexpr DISPID DISPID_MULTITRACK_EVENT = 1;            // (LONG code, IUnknown* object)
constexpr DISPID DISPID_MULTITRACK_EVENT_RANGE = 2;      // (start hi, lo, end hi, lo)
constexpr DISPID DISPID_MULTITRACK_EVENT_DROPFILE = 3;   // (BSTR path)
constexpr DISPID DISPID_MULTITRACK_EVENT_INSERT = 4;     // ()

// Codes of event 1 the display raises itself (the mixer's relayed codes are its own).
constexpr LONG MULTITRACK_CODE_REFRESH = 1;         // also 3 and 4 from the mixer
constexpr LONG MULTITRACK_CODE_STORE_UNDO = 2;      // object answers IMixer
constexpr LONG MULTITRACK_CODE_TRACKS = 3;
constexpr LONG MULTITRACK_CODE_SESSION = 4;
constexpr LONG MULTITRACK_CODE_ADD_SOURCE = 7;      // a new clip source (a split's second half)
constexpr LONG MULTITRACK_CODE_RECORD = 100;        // header's record button: the track
constexpr LONG MULTITRACK_CODE_CONTEXT_MENU = 103;  // right click: a clip's source, else the mixer
constexpr LONG MULTITRACK_CODE_PROPERTIES = 104;    // header double click: the track, or the mixer
constexpr LONG MULTITRACK_CODE_PLAY_ENDED = 301;    // object: the mixer
constexpr LONG MULTITRACK_CODE_OPEN_CLIP = 400;     // double click on a clip: its source
constexpr LONG MULTITRACK_CODE_TRANSITION_MENU = 402;  // right click on a crossfade: the later clip's source

// A clip's group (int32, never 0), kept as a keyed value of each member's source.
inline constexpr GUID kClipGroupKey = MakeGuid("{2BAD41AF-49FD-4CD0-A549-C88F195A37DE}");

// Registers MultitrackCtrl and TrackHeaderCtrl in this process, by class identifier
// and by name for dialog layouts.
void RegisterMultitrackControls();
