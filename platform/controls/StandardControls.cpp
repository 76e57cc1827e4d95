/*
 * Implements the fader, image button, option item and switch, and registers them together with the
 * frame, news and panner controls. The fader keeps its range and value in a FaderModel: setters
 * forward to it and redraw. Mouse and key messages call the model's drag and step methods, and
 * UserChanged fires the changed event only when the model reports a change. The three push-style
 * controls inherit click tracking, caption, state and colours from PushControl and add only their
 * own properties and what a click does. Registration runs during static initialization.
 */
#include "platform/controls/StandardControls.h"
#include "platform/controls/NewsControls.h"

#include <cstring>

#include "platform/controls/FrameControls.h"
#include "platform/controls/PannerControl.h"
#include "platform/ui/Bitmap.h"

namespace {

// Reads the whole stream from its start: hosts hand it over still positioned after
// what they wrote.
bool ReadWholeStream(IStream* stream, std::vector<BYTE>* out) {
    // The output is emptied first; after a failure it may still hold part of the data.
    out->clear();
    // Rewinding is needed because the host leaves the position at the end of its write. A null
    // stream or a failing seek gives false.
    if (!stream || FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return false;
    BYTE buffer[8192];
    while (true) {
        ULONG read = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
        if (FAILED(hr)) return false;
        out->insert(out->end(), buffer, buffer + read);
        // A short read marks the end of the stream; a full buffer means another read is needed.
        if (read < sizeof buffer) break;
        // The total is capped at 1 << 28 bytes (256 MiB). The check comes after the insert, so it
        // trips once the data has passed that size.
        if (out->size() > (std::size_t(1) << 28)) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fader

HRESULT FaderControl::SetMinimum(LONG value) {
    // Any limits on the range are applied by the model; the control only redraws.
    model_.SetMinimum(value);
    Invalidate();
    return S_OK;
}

HRESULT FaderControl::GetMinimum(LONG* value) {
    if (!value) return E_POINTER;
    *value = model_.Minimum();
    return S_OK;
}

HRESULT FaderControl::SetMaximum(LONG value) {
    model_.SetMaximum(value);
    Invalidate();
    return S_OK;
}

HRESULT FaderControl::GetMaximum(LONG* value) {
    if (!value) return E_POINTER;
    *value = model_.Maximum();
    return S_OK;
}

HRESULT FaderControl::SetValue(LONG value) {
    model_.SetValue(value);
    Invalidate();
    return S_OK;
}

HRESULT FaderControl::GetValue(LONG* value) {
    if (!value) return E_POINTER;
    *value = model_.Value();
    return S_OK;
}

HRESULT FaderControl::SetTickCount(LONG count) {
    // Negative counts are stored as 0.
    ticks_ = count < 0 ? 0 : count;
    Invalidate();
    return S_OK;
}

HRESULT FaderControl::SetShowValue(LONG show) {
    // Any nonzero value turns the value display on.
    showValue_ = show != 0;
    Invalidate();
    return S_OK;
}

HRESULT FaderControl::SetThumbSize(LONG extra) {
    model_.SetThumbExtra(extra);
    Invalidate();
    return S_OK;
}

HRESULT FaderControl::SetBackColor(OLE_COLOR color) {
    back_ = color;
    Invalidate();
    return S_OK;
}

HRESULT FaderControl::SetForeColor(OLE_COLOR color) {
    fore_ = color;
    Invalidate();
    return S_OK;
}

void FaderControl::UserChanged(bool changed) {
    // Only user input reaches here, so host writes to Value never fire the event.
    if (changed) Fire(DISPID_FADER_EVENT_CHANGED, {CComVariant(model_.Value())});
}

LRESULT FaderControl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Orientation comes from the control's size and only affects Home and End below.
    const bool vertical = FaderModel::IsVertical(Size());
    switch (message) {
    case WM_LBUTTONDOWN:
        handled = true;
        CaptureMouse(true);
        // The press alone can change the value, so its result is reported like a drag step.
        UserChanged(model_.BeginDrag(p, Size()));
        return 0;
    case WM_MOUSEMOVE:
        if (!model_.Dragging()) return 0;
        handled = true;
        UserChanged(model_.Drag(p, Size()));
        return 0;
    case WM_LBUTTONUP:
        if (!model_.Dragging()) return 0;
        handled = true;
        // The release position is applied before the drag ends, so the last movement is not lost.
        UserChanged(model_.Drag(p, Size()));
        model_.EndDrag();
        CaptureMouse(false);
        return 0;
    case WM_MOUSEWHEEL:
        handled = true;
        // The wheel delta is divided by WHEEL_DELTA with integer division: 240 steps by 2, while a
        // delta under 120 steps by 0. Returning 1 tells the host the wheel was used.
        UserChanged(model_.Step(GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA));
        return 1;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_ESCAPE:
            // The answer tells the host whether the key was used (it ends a drag).
            if (!model_.Dragging()) return 0;
            handled = true;
            CaptureMouse(false);
            // Capture is released first; whatever change the model's cancel reports then fires
            // like any other.
            UserChanged(model_.CancelDrag());
            return 1;
        case VK_UP:
        case VK_RIGHT:
            handled = true;
            UserChanged(model_.Step(1));
            return 1;
        case VK_DOWN:
        case VK_LEFT:
            handled = true;
            UserChanged(model_.Step(-1));
            return 1;
        case VK_PRIOR:
            handled = true;
            // Page Up and Page Down move ten steps at a time.
            UserChanged(model_.Step(10));
            return 1;
        case VK_NEXT:
            handled = true;
            UserChanged(model_.Step(-10));
            return 1;
        case VK_HOME:
            handled = true;
            // Home goes to the top end: the high value on a vertical fader, the low one on a
            // horizontal one.
            UserChanged(vertical ? model_.ToHigh() : model_.ToLow());
            return 1;
        case VK_END:
            handled = true;
            UserChanged(vertical ? model_.ToLow() : model_.ToHigh());
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

bool FaderControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // The text is parsed as a number before the name is checked, so every property, colours and
    // ShowValue included, must be given as a number.
    if (!ParseLongText(value, &v)) return false;
    if (name == "Minimum") return SUCCEEDED(SetMinimum(v));
    if (name == "Maximum") return SUCCEEDED(SetMaximum(v));
    if (name == "Value") return SUCCEEDED(SetValue(v));
    if (name == "TickCount") return SUCCEEDED(SetTickCount(v));
    if (name == "ShowValue") return SUCCEEDED(SetShowValue(v));
    if (name == "ThumbSize") return SUCCEEDED(SetThumbSize(v));
    if (name == "BackColor") return SUCCEEDED(SetBackColor(static_cast<OLE_COLOR>(v)));
    if (name == "ForeColor") return SUCCEEDED(SetForeColor(static_cast<OLE_COLOR>(v)));
    return false;
}

HRESULT FaderControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    const bool put = IsPropertyPut(flags, arg);
    switch (id) {
    case DISPID_FADER_MINIMUM:
    case DISPID_FADER_MAXIMUM:
    case DISPID_FADER_VALUE:
    case DISPID_FADER_TICKCOUNT:
    case DISPID_FADER_SHOWVALUE:
    case DISPID_FADER_THUMBSIZE:
    case DISPID_FADER_BACKCOLOR:
    case DISPID_FADER_FORECOLOR:
        // Known ids are checked first, so an unknown id fails before its argument is converted.
        break;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    LONG v = 0;
    if (put) {
        const bool color = id == DISPID_FADER_BACKCOLOR || id == DISPID_FADER_FORECOLOR;
        OLE_COLOR c = 0;
        // Colour ids use the colour conversion and the rest the LONG one; the colour is then
        // carried in v so the switch below can share it.
        HRESULT hr = color ? ArgToColor(arg, &c) : ArgToLong(arg, &v);
        if (FAILED(hr)) return hr;
        if (color) v = static_cast<LONG>(c);
    }
    switch (id) {
    case DISPID_FADER_MINIMUM:
        if (put) return SetMinimum(v);
        return SetResultLong(result, model_.Minimum());
    case DISPID_FADER_MAXIMUM:
        if (put) return SetMaximum(v);
        return SetResultLong(result, model_.Maximum());
    case DISPID_FADER_VALUE:
        if (put) return SetValue(v);
        return SetResultLong(result, model_.Value());
    case DISPID_FADER_TICKCOUNT:
        if (put) return SetTickCount(v);
        return SetResultLong(result, ticks_);
    case DISPID_FADER_SHOWVALUE:
        if (put) return SetShowValue(v);
        return SetResultLong(result, showValue_ ? 1 : 0);
    case DISPID_FADER_THUMBSIZE:
        if (put) return SetThumbSize(v);
        // ThumbSize can be written but not read back.
        return DISP_E_MEMBERNOTFOUND;
    case DISPID_FADER_BACKCOLOR:
        if (put) return SetBackColor(static_cast<OLE_COLOR>(v));
        return SetResultLong(result, static_cast<LONG>(back_));
    case DISPID_FADER_FORECOLOR:
        if (put) return SetForeColor(static_cast<OLE_COLOR>(v));
        return SetResultLong(result, static_cast<LONG>(fore_));
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------------------
// Image button

ButtonControl::ButtonControl()
    : PushControl({DISPID_BUTTON_CAPTION, DISPID_BUTTON_PRESSED, DISPID_BUTTON_BACKCOLOR, std::nullopt}, "Pressed") {}

HRESULT ButtonControl::SetFrameStyle(LONG style) { return Change(frameStyle_, style); }

HRESULT ButtonControl::SetImage(IStream* image) {
    // A null stream removes the image.
    if (!image) {
        image_.clear();
        imageSize_ = SIZE{};
        Invalidate();
        return S_OK;
    }
    std::vector<BYTE> data;
    // An unreadable stream gives E_FAIL and bytes that don't parse as a bitmap give E_INVALIDARG;
    // either way the current image stays.
    if (!ReadWholeStream(image, &data)) return E_FAIL;
    // The stream's 32-bit pixels are premultiplied already, so they are taken as stored
    // (a bitmap loader would premultiply them a second time).
    DibImage dib;
    std::string error;
    if (!ParseBmpFile(data.data(), data.size(), &dib, &error)) return E_INVALIDARG;
    const int w = dib.Width(), h = dib.Height();
    // Each pixel becomes 4 bytes, so the buffer holds width·height·4.
    std::vector<BYTE> pixels(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const BYTE* row = dib.Row(y);
        BYTE* dst = pixels.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            if (dib.header.biBitCount == 32) {
                std::memcpy(dst, row + x * 4, 4);
            } else if (dib.header.biBitCount == 24) {
                // 24-bit pixels keep their three colour bytes and get full alpha.
                std::memcpy(dst, row + x * 3, 3);
                dst[3] = 255;
            } else {
                // Palette formats pack perByte pixels into each byte, most significant first. At 4
                // bits perByte is 2, so pixel 2 is the high nibble of byte 1 and pixel 3 its low
                // nibble.
                int bpp = dib.header.biBitCount, perByte = 8 / bpp;
                unsigned index = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & ((1u << bpp) - 1);
                // An index beyond the palette draws as opaque black.
                RGBQUAD c = index < dib.colors.size() ? dib.colors[index] : RGBQUAD{};
                dst[0] = c.rgbBlue;
                dst[1] = c.rgbGreen;
                dst[2] = c.rgbRed;
                dst[3] = 255;
            }
        }
    }
    // The old image is replaced only after the whole conversion has succeeded.
    image_ = std::move(pixels);
    imageSize_ = SIZE{w, h};
    Invalidate();
    return S_OK;
}

HRESULT ButtonControl::SetImagePosition(LONG position) { return Change(imagePosition_, position); }

// A click fires the event but leaves Pressed unchanged.
void ButtonControl::OnClick() { Fire(DISPID_BUTTON_EVENT_CLICK); }

bool ButtonControl::SetProperty(const std::string& name, const std::string& value) {
    // The shared properties are tried first.
    if (PushControl::SetProperty(name, value)) return true;
    LONG v = 0;
    if (name == "FrameStyle" && ParseLongText(value, &v)) return SUCCEEDED(SetFrameStyle(v));
    if (name == "ImagePosition" && ParseLongText(value, &v)) return SUCCEEDED(SetImagePosition(v));
    return false;
}

HRESULT ButtonControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    const bool put = IsPropertyPut(flags, arg);
    LONG v = 0;
    HRESULT hr = S_OK;
    switch (id) {
    case DISPID_BUTTON_FRAMESTYLE:
        if (!put) return SetResultLong(result, frameStyle_);
        return FAILED(hr = ArgToLong(arg, &v)) ? hr : SetFrameStyle(v);
    case DISPID_BUTTON_IMAGE: {
        // The image can only be written.
        if (!put) return DISP_E_MEMBERNOTFOUND;
        // Nothing (empty, or a null object) takes the image away; anything but a stream is refused.
        const bool object = arg->vt == VT_UNKNOWN || arg->vt == VT_DISPATCH;
        if (arg->vt == VT_EMPTY || (object && !arg->punkVal)) return SetImage(nullptr);
        // Only an object that answers for IStream is taken; a string or number gives
        // DISP_E_TYPEMISMATCH.
        CComQIPtr<IStream> stream(object ? arg->punkVal : nullptr);
        return stream ? SetImage(stream) : DISP_E_TYPEMISMATCH;
    }
    case DISPID_BUTTON_IMAGEPOSITION:
        if (!put) return SetResultLong(result, imagePosition_);
        return FAILED(hr = ArgToLong(arg, &v)) ? hr : SetImagePosition(v);
    default:
        // Caption, Pressed and BackColor are handled by the shared code.
        return PushControl::InvokeMember(id, flags, arg, result);
    }
}

// ---------------------------------------------------------------------------
// Option item

LinkButtonControl::LinkButtonControl()
    : PushControl({DISPID_LINK_CAPTION, DISPID_LINK_SELECTED, DISPID_LINK_BACKCOLOR, DISPID_LINK_FORECOLOR},
                  "Selected") {}

// A click leaves the selection as it is; the host sets Selected.
void LinkButtonControl::OnClick() { Fire(DISPID_LINK_EVENT_CLICK); }

bool LinkButtonControl::SetProperty(const std::string& name, const std::string& value) {
    if (name != "CheckBox") return PushControl::SetProperty(name, value);
    bool on = false;
    // Text that isn't a boolean is rejected and the flag keeps its value.
    if (!ParseBoolText(value, &on)) return false;
    return SUCCEEDED(Change(checkBox_, on));
}

// ---------------------------------------------------------------------------
// Switch

SwitchControl::SwitchControl()
    : PushControl({DISPID_SWITCH_CAPTION, DISPID_SWITCH_STATE, DISPID_SWITCH_BACKCOLOR, DISPID_SWITCH_FORECOLOR},
                  "State") {}

void SwitchControl::OnClick() {
    // Unlike the other push controls, the switch flips its own state, redraws, then fires with the
    // new state.
    on_ = !on_;
    Invalidate();
    Fire(DISPID_SWITCH_EVENT_CHANGED, {CComVariant(on_)});
}

// ---------------------------------------------------------------------------

void RegisterStandardControls() {
    RegisterStaticClass(CLSID_FaderCtrl, &CreateComInstance<FaderControl>);
    RegisterStaticClass(CLSID_ButtonCtrl, &CreateComInstance<ButtonControl>);
    RegisterStaticClass(CLSID_LinkButtonCtrl, &CreateComInstance<LinkButtonControl>);
    RegisterStaticClass(CLSID_SwitchCtrl, &CreateComInstance<SwitchControl>);
    RegisterControlClassName("FaderCtrl", CLSID_FaderCtrl);
    RegisterControlClassName("ButtonCtrl", CLSID_ButtonCtrl);
    RegisterControlClassName("LinkButtonCtrl", CLSID_LinkButtonCtrl);
    RegisterControlClassName("SwitchCtrl", CLSID_SwitchCtrl);
    // A second layout name that creates the same switch class.
    RegisterControlClassName("ToggleHeaderCtrl", CLSID_SwitchCtrl);
    RegisterFrameControls();
    RegisterNewsControls();
    RegisterPannerControls();
}

// The framework below knows no control by name: a program that loads the controls
// can make them from its layouts at once.
namespace {
// The comma expression runs the registration when this file's statics are initialized.
const bool gStandardControlsRegistered = (RegisterStandardControls(), true);
}
