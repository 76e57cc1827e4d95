// The time ruler control: the time scale of a visible range in every time format of
// the time strings, with markers and regions of an anchor list. Linked to a waveform
// display (SetDisplayLink) it follows the display's range, selection and cursor by
// itself. It fires no events.
#pragma once

#include "common/engine/Anchors.h"
#include "platform/com/Dispatch.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "platform/win/WinTypes.h"

struct ITimeRulerCtrl : IDispatch {
    virtual HRESULT GetViewStart(LONGLONG* frame) = 0;      // slot 7
    virtual HRESULT SetViewStart(LONGLONG frame) = 0;       // 8
    virtual HRESULT GetViewEnd(LONGLONG* frame) = 0;        // 9
    virtual HRESULT SetViewEnd(LONGLONG frame) = 0;         // 10
    virtual HRESULT GetDisplayFlags(LONG* flags) = 0;       // 11
    // 12: 0, the plain ruler, is all hosts use; 1 leaves out the markers.
    virtual HRESULT SetDisplayFlags(LONG flags) = 0;
    virtual HRESULT GetSampleRate(LONGLONG* rate) = 0;      // 13
    virtual HRESULT SetSampleRate(LONGLONG rate) = 0;       // 14; below 1 counts as 1
    virtual HRESULT GetBeatsPerBar(LONG* beats) = 0;        // 15
    virtual HRESULT SetBeatsPerBar(LONG beats) = 0;         // 16
    virtual HRESULT GetSamplesPerBeat(LONGLONG* frames) = 0;  // 17
    virtual HRESULT SetSamplesPerBeat(LONGLONG frames) = 0;   // 18
    virtual HRESULT GetTimeFormat(LONG* mode) = 0;          // 19
    // 20: 0 h:m:s:ms, 1 minutes, 2 bar:beat, 3 SMPTE 25 fps, 4 sample index, 5 ms;
    // anything else is refused (E_INVALIDARG) and changes nothing.
    virtual HRESULT SetTimeFormat(LONG mode) = 0;
    virtual HRESULT GetBackColor(OLE_COLOR* color) = 0;     // 21
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;      // 22
    virtual HRESULT GetMarkerColor(OLE_COLOR* color) = 0;   // 23
    virtual HRESULT SetMarkerColor(OLE_COLOR color) = 0;    // 24
    virtual HRESULT GetForeColor(OLE_COLOR* color) = 0;     // 25
    virtual HRESULT SetForeColor(OLE_COLOR color) = 0;      // 26
    // 27: markers and regions to show (null: none); read again at every paint.
    virtual HRESULT SetAnchorList(IAnchorList* anchors) = 0;
    // 28: the display to follow (null: the range set by the host).
    virtual HRESULT SetDisplayLink(IWaveDisplayLink* link) = 0;

    HRESULT SetOption(LONG flags) { return SetDisplayFlags(flags); }
    HRESULT SetAnchors(IAnchorList* anchors) { return SetAnchorList(anchors); }
};
COM_INTERFACE_ID(ITimeRulerCtrl, "{CD35C1E5-E2BE-47AE-E6D6-AB46A7DD87D4}");
struct _ITimeRulerCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ITimeRulerCtrlEvents, "{1D7A64C2-8E35-4B9F-A0C6-5F2E9B17D384}");
inline constexpr CLSID CLSID_TimeRulerCtrl = MakeGuid("{480DB6B1-9691-EDB1-D401-1F3CD068AB2E}");

constexpr DISPID DISPID_TIMERULER_VIEWSTART = 8;
constexpr DISPID DISPID_TIMERULER_VIEWEND = 10;
constexpr DISPID DISPID_TIMERULER_FLAGS = 12;
constexpr DISPID DISPID_TIMERULER_SAMPLERATE = 14;
constexpr DISPID DISPID_TIMERULER_TIMEFORMAT = 20;
constexpr DISPID DISPID_TIMERULER_BACKCOLOR = 22;
constexpr DISPID DISPID_TIMERULER_FORECOLOR = 26;
