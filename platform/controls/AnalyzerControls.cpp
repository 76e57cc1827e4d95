/*
 * Implements the analyzer controls' typed property members, the reading and writing of those
 * properties by dispid, and the registration of the four classes. The dispid path writes through
 * the same setters, so both paths keep one rule, and a setter that changes the picture calls
 * Invalidate.
 */
#include "platform/controls/AnalyzerControls.h"

#include "platform/com/Factory.h"

HRESULT LevelMeterControl::GetMode(LONG* mode) {
    if (!mode) return E_POINTER;
    *mode = model_.Mode();
    return S_OK;
}

HRESULT LevelMeterControl::SetMode(LONG mode) {
    // The model refuses modes outside 0 to kModes − 1, such as 4 or −1; these return E_INVALIDARG
    // with no repaint.
    if (!model_.SetMode(int(mode))) return E_INVALIDARG;
    Invalidate();
    return S_OK;
}

bool LevelMeterControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // Only the name "Mode" is accepted. An unknown name, text that does not parse or a refused
    // mode returns false, and SetMode runs only after the text parses.
    return name == "Mode" && ParseLongText(value, &v) && SUCCEEDED(SetMode(v));
}

HRESULT LevelMeterControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    if (id != DISPID_LEVELMETER_MODE) return DISP_E_MEMBERNOTFOUND;
    // A put converts the argument and goes through SetMode, so the 0–3 rule holds here too. Any
    // other call reads the current mode.
    if (IsPropertyPut(flags, arg)) {
        LONG mode = 0;
        if (HRESULT hr = ArgToLong(arg, &mode); FAILED(hr)) return hr;
        return SetMode(mode);
    }
    return SetResultLong(result, model_.Mode());
}

HRESULT PositionDisplayControl::SetColor(OLE_COLOR color) {
    color_ = color;
    Invalidate();
    return S_OK;
}

HRESULT PositionDisplayControl::GetColor(OLE_COLOR* color) {
    if (!color) return E_POINTER;
    *color = color_;
    return S_OK;
}

HRESULT PositionDisplayControl::SetBackColor(OLE_COLOR color) {
    back_ = color;
    Invalidate();
    return S_OK;
}

HRESULT PositionDisplayControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    // A read returns the colour as a LONG. A write converts the argument first and changes nothing
    // if the conversion fails.
    const bool put = IsPropertyPut(flags, arg);
    OLE_COLOR color = 0;
    switch (id) {
    case DISPID_POSITION_COLOR:
        if (!put) return SetResultLong(result, LONG(color_));
        if (HRESULT hr = ArgToColor(arg, &color); FAILED(hr)) return hr;
        return SetColor(color);
    case DISPID_POSITION_BACKCOLOR:
        if (!put) return SetResultLong(result, LONG(back_));
        if (HRESULT hr = ArgToColor(arg, &color); FAILED(hr)) return hr;
        return SetBackColor(color);
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT SpectrumAnalyzerControl::GetBandCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = analyzer::SpectrumModel::kBands;
    return S_OK;
}

HRESULT SpectrumAnalyzerControl::InvokeMember(DISPID id, WORD, const VARIANT*, VARIANT* result) {
    // Only dispid 1 exists. Flags and argument are ignored, so a put also just returns the band
    // count.
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    return SetResultLong(result, analyzer::SpectrumModel::kBands);
}

HRESULT PhaseScopeControl::GetCorrelation(float* value) {
    if (!value) return E_POINTER;
    *value = float(model_.Correlation());
    return S_OK;
}

HRESULT PhaseScopeControl::InvokeMember(DISPID id, WORD, const VARIANT*, VARIANT* result) {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    // A null result still succeeds. Clearing first frees what the result held before it is
    // overwritten with a VT_R4.
    if (result) {
        VariantClear(result);
        result->vt = VT_R4;
        result->fltVal = float(model_.Correlation());
    }
    return S_OK;
}

void RegisterAnalyzerControls() {
    // Each class is registered by class identifier with its factory, then by name mapping to that
    // identifier.
    RegisterStaticClass(CLSID_LevelMeterCtrl, &CreateComInstance<LevelMeterControl>);
    RegisterStaticClass(CLSID_PositionDisplayCtrl, &CreateComInstance<PositionDisplayControl>);
    RegisterStaticClass(CLSID_SpectrumAnalyzerCtrl, &CreateComInstance<SpectrumAnalyzerControl>);
    RegisterStaticClass(CLSID_PhaseScopeCtrl, &CreateComInstance<PhaseScopeControl>);
    RegisterControlClassName("LevelMeterCtrl", CLSID_LevelMeterCtrl);
    RegisterControlClassName("PositionDisplayCtrl", CLSID_PositionDisplayCtrl);
    RegisterControlClassName("SpectrumAnalyzerCtrl", CLSID_SpectrumAnalyzerCtrl);
    RegisterControlClassName("PhaseScopeCtrl", CLSID_PhaseScopeCtrl);
}
