// The analyzer controls: level meter, position display, FFT analyzer and phase
// correlation. Each answers IAnalyzer (common/engine/Devices.h) besides its own
// interface: the playback driver and the recording page feed it played or captured
// blocks from threads of their own; Process only copies and returns, and the control
// draws what arrived about 25 times a second on the user-interface thread.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/win/WinTypes.h"

// Level meter: one bar per channel (RMS, the peak above it, a held peak line).
// Modes: 0 labels the scale in dBFS; 1, 2 and 3 put 0 dB at −20, −14 and −12 dBFS.
struct ILevelMeterCtrl : IDispatch {
    virtual HRESULT GetMode(LONG* mode) = 0;  // dispid 1
    virtual HRESULT SetMode(LONG mode) = 0;   // values outside 0–3 are refused
};
COM_INTERFACE_ID(ILevelMeterCtrl, "{C4400607-AFC5-47E2-9913-DB559274BFB3}");
// The mode the program's meters start in while none is stored: levels read in dBFS, so
// a level reads as what the file holds (a relative scale read 14 dB high unlabelled).
constexpr LONG kDefaultMeterMode = 0;
struct _ILevelMeterCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ILevelMeterCtrlEvents, "{C99EBA77-7609-437B-88A4-416BC584B393}");
inline constexpr CLSID CLSID_LevelMeterCtrl = MakeGuid("{DA03FACC-A994-4298-8930-C7925E750CAD}");
constexpr DISPID DISPID_LEVELMETER_MODE = 1;

// Position display: the position of the last block's end as a large time text
// (hours, minutes, seconds, milliseconds).
struct IPositionDisplayCtrl : IDispatch {
    virtual HRESULT SetColor(OLE_COLOR color) = 0;  // dispid 1: the text's colour
    virtual HRESULT GetColor(OLE_COLOR* color) = 0;
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;  // dispid 2
};
COM_INTERFACE_ID(IPositionDisplayCtrl, "{38637A4C-228C-4313-8F89-AB7D160CCA4C}");
struct _IPositionDisplayCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IPositionDisplayCtrlEvents, "{914C2A6A-38E8-4656-B38D-2EC7AAC14538}");
inline constexpr CLSID CLSID_PositionDisplayCtrl = MakeGuid("{9BD7D473-4033-4585-8305-863D9CD20D3D}");
constexpr DISPID DISPID_POSITION_COLOR = 1;
constexpr DISPID DISPID_POSITION_BACKCOLOR = 2;

// FFT analyzer: the spectrum of the blocks in logarithmic frequency bands, with peaks
// that hold and then fall.
struct ISpectrumAnalyzerCtrl : IDispatch {
    virtual HRESULT GetBandCount(LONG* count) = 0;  // dispid 1
};
COM_INTERFACE_ID(ISpectrumAnalyzerCtrl, "{794B356A-EE2A-4C1B-963A-14F9714DCA77}");
struct _ISpectrumAnalyzerCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_ISpectrumAnalyzerCtrlEvents, "{8716C02A-AB25-47A3-BF16-234E9229252A}");
inline constexpr CLSID CLSID_SpectrumAnalyzerCtrl = MakeGuid("{CEC1F9EE-839D-4C34-9C12-852359D32B0E}");

// Phase correlation: the correlation of the first two channels (−1 … +1) and a
// goniometer picture of them.
struct IPhaseScopeCtrl : IDispatch {
    virtual HRESULT GetCorrelation(float* value) = 0;  // dispid 1
};
COM_INTERFACE_ID(IPhaseScopeCtrl, "{133AFC20-9BF2-4C37-B869-E3F1B61C96C1}");
struct _IPhaseScopeCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IPhaseScopeCtrlEvents, "{AF051FF5-4D57-4411-A3AF-5302633BCCD1}");
inline constexpr CLSID CLSID_PhaseScopeCtrl = MakeGuid("{B95D58B4-B0C5-4493-961B-68FAA85A95B7}");
