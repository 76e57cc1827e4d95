// The level ruler control: a vertical scale per channel strip (laid out like the
// waveform display's strips) or one horizontal scale, linear, in dB or logarithmic,
// with margins that align it with the picture beside it and a caption. No events.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/win/WinTypes.h"

struct ILevelRulerCtrl : IDispatch {
    // Scale ends: percent of full scale, dB or Hz, as the host means them.
    virtual HRESULT SetMinimum(LONG value) = 0;           // slot 7
    virtual HRESULT GetMinimum(LONG* value) = 0;          // 8
    virtual HRESULT SetMaximum(LONG value) = 0;           // 9
    virtual HRESULT GetMaximum(LONG* value) = 0;          // 10
    virtual HRESULT SetTopMargin(LONG pixels) = 0;        // 11
    virtual HRESULT SetBottomMargin(LONG pixels) = 0;     // 12
    virtual HRESULT SetLeftMargin(LONG pixels) = 0;       // 13
    virtual HRESULT SetRightMargin(LONG pixels) = 0;      // 14
    virtual HRESULT SetChannelCount(SHORT channels) = 0;  // 15; one scale per strip (1–32)
    // 16: 0 labels the major ticks; 1 also labels the scale's two ends.
    virtual HRESULT SetLabelMode(LONG mode) = 0;
    // 17: the gap between channel strips in pixels (8 in every host, as the display's).
    virtual HRESULT SetScaleSetting(LONG gap) = 0;
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;    // 18
    virtual HRESULT SetForeColor(OLE_COLOR color) = 0;    // 19
    // 20: the values are percent of full scale, labelled in dB of that amplitude.
    virtual HRESULT SetDecibelScale(VARIANT_BOOL on) = 0;
    virtual HRESULT SetCaption(BSTR caption) = 0;         // 21
    virtual HRESULT SetHorizontal(LONG horizontal) = 0;   // 22
    virtual HRESULT SetLogarithmic(VARIANT_BOOL on) = 0;  // 23; needs a minimum above 0
};
COM_INTERFACE_ID(ILevelRulerCtrl, "{8E2F41B7-C3D5-4A96-B7E0-1F6A9D3C2B58}");
struct _ILevelRulerCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ILevelRulerCtrlEvents, "{2B9E0D46-71FA-4C83-95D2-E8A4C6173F0B}");
inline constexpr CLSID CLSID_LevelRulerCtrl = MakeGuid("{D04A8C3E-5B71-4F29-86E3-7C1B0E9F2A64}");

constexpr DISPID DISPID_LEVELRULER_MINIMUM = 7;
constexpr DISPID DISPID_LEVELRULER_MAXIMUM = 9;
constexpr DISPID DISPID_LEVELRULER_CHANNELS = 15;
constexpr DISPID DISPID_LEVELRULER_CAPTION = 21;
