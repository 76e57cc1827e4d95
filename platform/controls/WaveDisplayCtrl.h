// The waveform display control: shows an engine wave (one strip per channel) from the
// engine's peak summaries, owns cursor, selection, visible range, zoom, channel
// selection and the three edit modes (selection, zoom, scrub), plays the wave
// through its output driver, and drags audio to other displays.
//
// Hosts call IWaveDisplayCtrl (the vtable slots 7 … 38 are the ones the hosts rely
// on); the time ruler follows the display through IWaveDisplayLink. Events (all
// declared with a VARIANT_BOOL result; a 64-bit position travels as two unsigned
// 32-bit halves, high half first):
//   1 SelectionChanged (start hi, lo, end hi, lo): the new selection, after every
//     change, whoever made it (for a drag: once, when the mouse is released);
//   2 SelectionChanging (start hi, lo, end hi, lo): the selection the user is about
//     to replace (mouse or keys), once per gesture; not fired for host calls;
//   3 ViewChanged (start hi, lo, end hi, lo): the new visible range;
//   4 ViewChanging (start hi, lo, end hi, lo): the range being replaced, for host
//     calls and the user's zooming and scrolling (not while playback scrolls);
//   5 ContextMenu (): the right mouse button was released over the display;
//   6 AudioDropped (ULONG 0, IUnknown* audio, ULONG 0, ULONG 0, LONG channel mask,
//     SHORT mode): audio dragged from a display was dropped here; the cursor is at
//     the drop point; mode 3 when Ctrl was held (mix), else 1 (paste);
//   7 AnchorsChanged (): the user moved a marker or region.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/win/WinTypes.h"

struct IWaveDisplayCtrl : IDispatch {
    virtual HRESULT GetSelectionStart(LONGLONG* frame) = 0;  // slot 7
    virtual HRESULT SetSelectionStart(LONGLONG frame) = 0;   // 8; past the end drags the end along
    virtual HRESULT GetSelectionEnd(LONGLONG* frame) = 0;    // 9
    virtual HRESULT SetSelectionEnd(LONGLONG frame) = 0;     // 10; before the start drags the start along
    virtual HRESULT GetViewStart(LONGLONG* frame) = 0;       // 11
    virtual HRESULT SetViewStart(LONGLONG frame) = 0;        // 12
    virtual HRESULT GetViewEnd(LONGLONG* frame) = 0;         // 13
    virtual HRESULT SetViewEnd(LONGLONG frame) = 0;          // 14
    virtual HRESULT GetCursor(LONGLONG* frame) = 0;          // 15; the play position while playing
    virtual HRESULT SetCursor(LONGLONG frame) = 0;           // 16
    virtual HRESULT GetWave(IUnknown** wave) = 0;            // 17
    virtual HRESULT GetChannelMask(LONG* mask) = 0;          // 18
    // 19: the engine wave (IEditableWave) to show; the display keeps a reference.
    // Null shows nothing. Later edits of the wave are picked up at the next paint.
    virtual HRESULT SetWave(IUnknown* wave) = 0;
    virtual HRESULT SetChannelMask(LONG mask) = 0;           // 20; bit i = channel i
    virtual HRESULT GetZoomMode(VARIANT_BOOL* on) = 0;       // 21
    virtual HRESULT SetZoomMode(VARIANT_BOOL on) = 0;        // 22; any non-zero value is on
    virtual HRESULT GetScrubMode(VARIANT_BOOL* on) = 0;      // 23
    virtual HRESULT GetLength(LONGLONG* frames) = 0;         // 24
    virtual HRESULT SetScrubMode(VARIANT_BOOL on) = 0;       // 25
    // 26: (1, 0) the selection, (1, 1) the selection as a loop, (0, 0) everything.
    // An empty selection plays from the cursor to the end (loops the whole wave);
    // with PlayFromCursor on, playing starts at the cursor when it lies in the range.
    virtual HRESULT Play(LONG selectionOnly, LONG loop) = 0;
    virtual HRESULT ZoomIn() = 0;                            // 27: half the visible length
    virtual HRESULT ZoomOut() = 0;                           // 28: twice the visible length
    virtual HRESULT Stop() = 0;                              // 29: the cursor goes back to where play began
    virtual HRESULT Pause() = 0;                             // 30: the cursor stays where playing was
    virtual HRESULT IsPlaying(VARIANT_BOOL* playing) = 0;    // 31: VARIANT_TRUE (−1) while it plays
    virtual HRESULT GetVerticalZoom(LONG* percent) = 0;      // 32
    virtual HRESULT SetVerticalZoom(LONG percent) = 0;       // 33; below 1 counts as 1
    virtual HRESULT SetGridLineCount(LONG count) = 0;        // 34: lines inside the selection; 0 none
    virtual HRESULT AllowChannelSelection(LONG allow) = 0;   // 35
    virtual HRESULT PlayFromCursor(LONG on) = 0;             // 36
    // 37: 0 no scrolling, 1 page jumps, 2 keep the cursor in view, 3 keep it centred.
    virtual HRESULT PlaybackScrollMode(LONG mode) = 0;
    virtual HRESULT EnableDragAndDrop(LONG enable) = 0;      // 38
    // 39: the playback device (IAudioOutputDriver) when the wave cannot name its own
    // (IWaveOutputDriverSource, common/engine/Devices.h).
    virtual HRESULT SetOutputDriver(IUnknown* driver) = 0;

    // The names the restoration page uses for the visible range.
    HRESULT GetVisibleStart(LONGLONG* frame) { return GetViewStart(frame); }
    HRESULT SetVisibleStart(LONGLONG frame) { return SetViewStart(frame); }
    HRESULT GetVisibleEnd(LONGLONG* frame) { return GetViewEnd(frame); }
    HRESULT SetVisibleEnd(LONGLONG frame) { return SetViewEnd(frame); }
};
COM_INTERFACE_ID(IWaveDisplayCtrl, "{46982445-C125-7E1C-AEFC-7AA294491143}");

struct _IWaveDisplayCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IWaveDisplayCtrlEvents, "{7B1E5D52-30C8-4A4F-9E2D-6C0F8A9B3D71}");
inline constexpr CLSID CLSID_WaveDisplayCtrl = MakeGuid("{53E5BCDB-BE58-4D03-408C-777B7E02A1C2}");

constexpr DISPID DISPID_WAVE_EVENT_SELECTIONCHANGED = 1;
constexpr DISPID DISPID_WAVE_EVENT_SELECTIONCHANGING = 2;
constexpr DISPID DISPID_WAVE_EVENT_VIEWCHANGED = 3;
constexpr DISPID DISPID_WAVE_EVENT_VIEWCHANGING = 4;
constexpr DISPID DISPID_WAVE_EVENT_CONTEXTMENU = 5;
constexpr DISPID DISPID_WAVE_EVENT_AUDIODROPPED = 6;
constexpr DISPID DISPID_WAVE_EVENT_ANCHORSCHANGED = 7;

// Dispatch ids of the properties and methods (IDispatch::Invoke), equal to the vtable
// slot of the setter or method; positions as VT_I8.
constexpr DISPID DISPID_WAVE_SELECTIONSTART = 8;
constexpr DISPID DISPID_WAVE_SELECTIONEND = 10;
constexpr DISPID DISPID_WAVE_VIEWSTART = 12;
constexpr DISPID DISPID_WAVE_VIEWEND = 14;
constexpr DISPID DISPID_WAVE_CURSOR = 16;
constexpr DISPID DISPID_WAVE_CHANNELMASK = 20;
constexpr DISPID DISPID_WAVE_ZOOMMODE = 22;
constexpr DISPID DISPID_WAVE_LENGTH = 24;
constexpr DISPID DISPID_WAVE_SCRUBMODE = 25;
constexpr DISPID DISPID_WAVE_ZOOMIN = 27;
constexpr DISPID DISPID_WAVE_ZOOMOUT = 28;
constexpr DISPID DISPID_WAVE_STOP = 29;
constexpr DISPID DISPID_WAVE_ISPLAYING = 31;
constexpr DISPID DISPID_WAVE_VERTICALZOOM = 33;
constexpr DISPID DISPID_WAVE_GRIDLINES = 34;

// Told by the display whenever its visible range, selection or cursor changed.
struct IWaveDisplayFollower : IUnknown {
    virtual HRESULT DisplayChanged() = 0;
};
COM_INTERFACE_ID(IWaveDisplayFollower, "{0E4C3B8A-6F1D-4C27-8B55-2A9D7E61F0C3}");

// The display's second interface, handed to the time ruler so that it follows the
// display without the host passing every change on. Followers are not held: one
// removes itself before it goes away.
struct IWaveDisplayLink : IUnknown {
    virtual HRESULT GetVisibleRange(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT GetSelectionRange(LONGLONG* start, LONGLONG* end) = 0;
    // The cursor, or the play position while it plays.
    virtual HRESULT GetCursorPosition(LONGLONG* frame) = 0;
    // The wave's rate; 0 without a wave.
    virtual HRESULT GetSampleRate(LONG* rate) = 0;
    virtual HRESULT AddFollower(IWaveDisplayFollower* follower) = 0;
    virtual HRESULT RemoveFollower(IWaveDisplayFollower* follower) = 0;
};
COM_INTERFACE_ID(IWaveDisplayLink, "{5C2A7F14-9E0B-4D63-A1F8-3B6E2D0C9A57}");

// Registers WaveDisplayCtrl, TimeRulerCtrl and LevelRulerCtrl in this process, by class
// identifier and by name for dialog layouts.
void RegisterWaveControls();
