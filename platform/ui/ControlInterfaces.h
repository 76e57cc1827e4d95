// The interfaces, class identifiers and dispatch ids of the program's controls, as
// their hosts call them. Every control is a dual interface: the methods below, and
// IDispatch::Invoke with the dispids given (property get and put, method calls).
// Event 1 of each control is its main event.
//
// Hosting: create by class identifier (CWnd::CreateControl, CAXControl, a CONTROL
// item of a dialog layout), address by child id, handle events with ON_EVENT.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Stream.h"
#include "platform/win/WinTypes.h"

// ---------------------------------------------------------------------------
// Fader: a slider over a LONG range; event 1 (LONG new value) when the user moves it.
// Vertical when its window is taller than wide (the maximum at the top).
struct IFaderCtrl : IDispatch {
    virtual HRESULT SetMinimum(LONG value) = 0;  // dispid 12
    virtual HRESULT GetMinimum(LONG* value) = 0;
    virtual HRESULT SetMaximum(LONG value) = 0;  // dispid 14
    virtual HRESULT GetMaximum(LONG* value) = 0;
    virtual HRESULT SetValue(LONG value) = 0;    // dispid 16; clamped into the range, fires nothing
    virtual HRESULT GetValue(LONG* value) = 0;
    // dispid 20: the number of scale marks drawn along the track (0: none).
    virtual HRESULT SetTickCount(LONG count) = 0;
    // dispid 28: 1 shows the value as text beside the track, 0 does not.
    virtual HRESULT SetShowValue(LONG show) = 0;
    // dispid 30: pixels added to the thumb's length (0: the default thumb).
    virtual HRESULT SetThumbSize(LONG extra) = 0;
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;  // dispid 32
    virtual HRESULT SetForeColor(OLE_COLOR color) = 0;  // dispid 33
};
COM_INTERFACE_ID(IFaderCtrl, "{CFFE546C-EA52-3953-05A4-9649D47426ED}");
struct _IFaderCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IFaderCtrlEvents, "{DBCC2E25-CE51-4434-BFFD-0A16EA86DF11}");
inline constexpr CLSID CLSID_FaderCtrl = MakeGuid("{F7499266-0951-71B8-7757-00A9379793CB}");
constexpr DISPID DISPID_FADER_MINIMUM = 12;
constexpr DISPID DISPID_FADER_MAXIMUM = 14;
constexpr DISPID DISPID_FADER_VALUE = 16;
constexpr DISPID DISPID_FADER_TICKCOUNT = 20;
constexpr DISPID DISPID_FADER_SHOWVALUE = 28;
constexpr DISPID DISPID_FADER_THUMBSIZE = 30;
constexpr DISPID DISPID_FADER_BACKCOLOR = 32;
constexpr DISPID DISPID_FADER_FORECOLOR = 33;
constexpr DISPID DISPID_FADER_EVENT_CHANGED = 1;  // (LONG value)

// ---------------------------------------------------------------------------
// Image push button: a caption and an image; event 1 (no arguments) on a click.
struct IButtonCtrl : IDispatch {
    virtual HRESULT SetCaption(BSTR caption) = 0;  // dispid 8
    virtual HRESULT GetCaption(BSTR* caption) = 0;
    // dispid 10: 0 a flat button that shows its frame only under the mouse, 1 always framed.
    virtual HRESULT SetFrameStyle(LONG style) = 0;
    // dispid 13: a BMP file in a stream (32-bit pixels with premultiplied alpha, or 24-bit).
    virtual HRESULT SetImage(IStream* image) = 0;
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;  // dispid 15
    // dispid 17: 0 the image left of the caption, 1 the image above it.
    virtual HRESULT SetImagePosition(LONG position) = 0;
    // dispid 18: a latched pressed (VARIANT_TRUE) or released look.
    virtual HRESULT SetPressed(VARIANT_BOOL pressed) = 0;
    virtual HRESULT GetPressed(VARIANT_BOOL* pressed) = 0;
};
COM_INTERFACE_ID(IButtonCtrl, "{FF680A58-8FB6-788D-895A-73574617AB6F}");
struct _IButtonCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IButtonCtrlEvents, "{928466F1-8DCC-43CE-8BCA-CF4764CB2754}");
inline constexpr CLSID CLSID_ButtonCtrl = MakeGuid("{A089D280-57E0-1A91-64BD-3B5590496860}");
constexpr DISPID DISPID_BUTTON_CAPTION = 8;
constexpr DISPID DISPID_BUTTON_FRAMESTYLE = 10;
constexpr DISPID DISPID_BUTTON_IMAGE = 13;
constexpr DISPID DISPID_BUTTON_BACKCOLOR = 15;
constexpr DISPID DISPID_BUTTON_IMAGEPOSITION = 17;
constexpr DISPID DISPID_BUTTON_PRESSED = 18;
constexpr DISPID DISPID_BUTTON_EVENT_CLICK = 1;

// ---------------------------------------------------------------------------
// Option item: a caption with a round mark, chosen or clear; event 1 (no arguments)
// on a click. The host decides which item is chosen.
struct ILinkButtonCtrl : IDispatch {
    virtual HRESULT SetCaption(BSTR caption) = 0;  // dispid 1
    virtual HRESULT GetCaption(BSTR* caption) = 0;
    virtual HRESULT SetSelected(VARIANT_BOOL selected) = 0;  // dispid 2
    virtual HRESULT GetSelected(VARIANT_BOOL* selected) = 0;
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;  // dispid 3
    virtual HRESULT SetForeColor(OLE_COLOR color) = 0;  // dispid 4
};
COM_INTERFACE_ID(ILinkButtonCtrl, "{11A5B6D0-598A-4CDB-82A4-4A1172A9907A}");
struct _ILinkButtonCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ILinkButtonCtrlEvents, "{35E6A677-110E-499D-8ACF-6F4321B6E96B}");
inline constexpr CLSID CLSID_LinkButtonCtrl = MakeGuid("{0167FEEE-776B-A4B6-020E-E9018A7BFDAB}");
constexpr DISPID DISPID_LINK_CAPTION = 1;
constexpr DISPID DISPID_LINK_SELECTED = 2;
constexpr DISPID DISPID_LINK_BACKCOLOR = 3;
constexpr DISPID DISPID_LINK_FORECOLOR = 4;
constexpr DISPID DISPID_LINK_EVENT_CLICK = 1;

// ---------------------------------------------------------------------------
// Switch (also named ToggleHeaderCtrl): on or off; event 1 (BOOL new state) when the
// user switches it. Property dispid 2 is the state.
struct ISwitchCtrl : IDispatch {
    virtual HRESULT SetCaption(BSTR caption) = 0;  // dispid 1
    virtual HRESULT GetCaption(BSTR* caption) = 0;
    virtual HRESULT SetState(VARIANT_BOOL on) = 0;  // dispid 2; fires nothing
    virtual HRESULT GetState(VARIANT_BOOL* on) = 0;
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;  // dispid 3
    virtual HRESULT SetForeColor(OLE_COLOR color) = 0;  // dispid 4
};
COM_INTERFACE_ID(ISwitchCtrl, "{AC761F13-E1BD-4BC4-BCBF-F93021C690AB}");
struct _ISwitchCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ISwitchCtrlEvents, "{38B28ED7-8FA9-4793-860B-07717B76C779}");
inline constexpr CLSID CLSID_SwitchCtrl = MakeGuid("{E134B82D-2D11-4224-B124-E0C145C1646C}");
constexpr DISPID DISPID_SWITCH_CAPTION = 1;
constexpr DISPID DISPID_SWITCH_STATE = 2;
constexpr DISPID DISPID_SWITCH_BACKCOLOR = 3;
constexpr DISPID DISPID_SWITCH_FORECOLOR = 4;
constexpr DISPID DISPID_SWITCH_EVENT_CHANGED = 1;  // (BOOL state)

// The usual colours of the program's controls.
constexpr OLE_COLOR kControlBackColor = 0xFFEEE8;
constexpr OLE_COLOR kControlForeColor = 0xB49678;
