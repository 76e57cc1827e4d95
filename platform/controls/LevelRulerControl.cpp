/*
 * Stores the level ruler's settings and normalises each new value into its allowed range. Each
 * setter then returns the result of Changed(). Scales passes the settings, together with the
 * control's current size, to levelruler::MakeScales to lay out the scale strips. Layout text and
 * IDispatch reach a subset of the properties through SetProperty and InvokeMember.
 * RegisterWaveControls makes the wave display, time ruler and level ruler creatable by class
 * identifier and by layout name.
 */
#include "platform/controls/LevelRulerControl.h"

#include <algorithm>

#include "platform/controls/StandardControls.h"
#include "platform/controls/TimeRulerControl.h"
#include "platform/controls/WaveDisplayControl.h"

HRESULT LevelRulerControl::SetMinimum(LONG value) {
    settings_.minimum = value;
    return Changed();
}

HRESULT LevelRulerControl::GetMinimum(LONG* value) {
    if (!value) return E_POINTER;
    *value = static_cast<LONG>(settings_.minimum);
    return S_OK;
}

HRESULT LevelRulerControl::SetMaximum(LONG value) {
    settings_.maximum = value;
    return Changed();
}

HRESULT LevelRulerControl::GetMaximum(LONG* value) {
    if (!value) return E_POINTER;
    *value = static_cast<LONG>(settings_.maximum);
    return S_OK;
}

HRESULT LevelRulerControl::SetTopMargin(LONG pixels) {
    // Negative margins become 0; the same holds for the other three margins.
    settings_.topMargin = std::max<LONG>(pixels, 0);
    return Changed();
}

HRESULT LevelRulerControl::SetBottomMargin(LONG pixels) {
    settings_.bottomMargin = std::max<LONG>(pixels, 0);
    return Changed();
}

HRESULT LevelRulerControl::SetLeftMargin(LONG pixels) {
    settings_.leftMargin = std::max<LONG>(pixels, 0);
    return Changed();
}

HRESULT LevelRulerControl::SetRightMargin(LONG pixels) {
    settings_.rightMargin = std::max<LONG>(pixels, 0);
    return Changed();
}

HRESULT LevelRulerControl::SetChannelCount(SHORT channels) {
    // Clamped to 1..32 channels: 0 becomes 1 and 40 becomes 32.
    settings_.channels = std::clamp<int>(channels, 1, 32);
    return Changed();
}

HRESULT LevelRulerControl::SetLabelMode(LONG mode) {
    // Any mode other than 1 becomes 0.
    settings_.labelMode = mode == 1 ? 1 : 0;
    return Changed();
}

HRESULT LevelRulerControl::SetScaleSetting(LONG gap) {
    // The gap is clamped to 0..64.
    settings_.gap = std::clamp<LONG>(gap, 0, 64);
    return Changed();
}

HRESULT LevelRulerControl::SetBackColor(OLE_COLOR color) {
    back_ = color;
    return Changed();
}

HRESULT LevelRulerControl::SetForeColor(OLE_COLOR color) {
    fore_ = color;
    return Changed();
}

HRESULT LevelRulerControl::SetDecibelScale(VARIANT_BOOL on) {
    // Any nonzero VARIANT_BOOL turns the decibel scale on.
    settings_.decibel = on != VARIANT_FALSE;
    return Changed();
}

HRESULT LevelRulerControl::SetCaption(BSTR caption) {
    caption_ = BstrToUtf8(caption);
    return Changed();
}

HRESULT LevelRulerControl::SetHorizontal(LONG horizontal) {
    settings_.horizontal = horizontal != 0;
    return Changed();
}

HRESULT LevelRulerControl::SetLogarithmic(VARIANT_BOOL on) {
    settings_.logarithmic = on != VARIANT_FALSE;
    return Changed();
}

std::vector<levelruler::Strip> LevelRulerControl::Scales(int labelExtent, int charWidth) const {
    // Uses the size recorded by MakeWindow or the last WM_SIZE, so the scales can be computed even
    // without a window.
    return levelruler::MakeScales(settings_, Size().cx, Size().cy, labelExtent, charWidth);
}

bool LevelRulerControl::SetProperty(const std::string& name, const std::string& value) {
    if (name == "Caption") {
        // Stored without calling Changed, unlike SetCaption.
        caption_ = value;
        return true;
    }
    LONG v = 0;
    // Every other property needs numeric text, and unknown names are rejected.
    if (!ParseLongText(value, &v)) return false;
    if (name == "Minimum") return SUCCEEDED(SetMinimum(v));
    if (name == "Maximum") return SUCCEEDED(SetMaximum(v));
    if (name == "Horizontal") return SUCCEEDED(SetHorizontal(v));
    // The value is truncated to SHORT before SetChannelCount clamps it.
    if (name == "ChannelCount") return SUCCEEDED(SetChannelCount(static_cast<SHORT>(v)));
    return false;
}

HRESULT LevelRulerControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    const bool put = IsPropertyPut(flags, arg);
    switch (id) {
    case DISPID_LEVELRULER_MINIMUM:
        // VariantToLong falls back to 0, so a put that cannot be converted sets the minimum to 0
        // rather than failing.
        if (put) return SetMinimum(VariantToLong(arg));
        return SetResultLong(result, static_cast<LONG>(settings_.minimum));
    case DISPID_LEVELRULER_MAXIMUM:
        if (put) return SetMaximum(VariantToLong(arg));
        return SetResultLong(result, static_cast<LONG>(settings_.maximum));
    case DISPID_LEVELRULER_CHANNELS:
        if (put) return SetChannelCount(static_cast<SHORT>(VariantToLong(arg)));
        return SetResultLong(result, settings_.channels);
    case DISPID_LEVELRULER_CAPTION:
        if (put) {
            caption_ = VariantToString(arg);
            return Changed();
        }
        // The result of SetResultString is not checked; a get of the caption always returns S_OK.
        SetResultString(result, caption_);
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// Each class is registered both by class identifier and by the name that layouts use.
void RegisterWaveControls() {
    RegisterStaticClass(CLSID_WaveDisplayCtrl, &CreateComInstance<WaveDisplayControl>);
    RegisterStaticClass(CLSID_TimeRulerCtrl, &CreateComInstance<TimeRulerControl>);
    RegisterStaticClass(CLSID_LevelRulerCtrl, &CreateComInstance<LevelRulerControl>);
    RegisterControlClassName("WaveDisplayCtrl", CLSID_WaveDisplayCtrl);
    RegisterControlClassName("TimeRulerCtrl", CLSID_TimeRulerCtrl);
    RegisterControlClassName("LevelRulerCtrl", CLSID_LevelRulerCtrl);
}
