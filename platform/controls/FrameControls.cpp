/*
 * Implements the panel and step-header controls. Each property can change in three ways: through
 * the typed interface methods, through SetProperty from layout text, or through InvokeMember from
 * IDispatch. Every change in the typed methods and InvokeMember invalidates the view. The step
 * header turns a left-button release into a click event carrying the index of the step under the
 * pointer. RegisterFrameControls makes both classes creatable by class identifier and by layout
 * name.
 */
#include "platform/controls/FrameControls.h"

HRESULT PanelControl::SetCaption(BSTR caption) {
    caption_ = BstrToUtf8(caption);
    Invalidate();
    return S_OK;
}

HRESULT PanelControl::GetCaption(BSTR* caption) {
    if (!caption) return E_POINTER;
    *caption = SysAllocStringUtf8(caption_);
    return S_OK;
}

bool PanelControl::SetProperty(const std::string& name, const std::string& value) {
    if (name != "Caption") return false;
    caption_ = value;
    Invalidate();
    return true;
}

HRESULT PanelControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    if (id != DISPID_PANEL_CAPTION) return DISP_E_MEMBERNOTFOUND;
    // Without a put, any call returns the caption.
    if (!IsPropertyPut(flags, arg)) return SetResultString(result, caption_);
    std::string text;
    const HRESULT hr = ArgToString(arg, &text);
    if (FAILED(hr)) return hr;
    // Puts go through SetProperty, so layout text and IDispatch share one path.
    return SetProperty("Caption", text) ? S_OK : E_FAIL;
}

HRESULT StepListControl::AddStep(BSTR title) {
    steps_.push_back(BstrToUtf8(title));
    Invalidate();
    return S_OK;
}

HRESULT StepListControl::GetStepCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(steps_.size());
    return S_OK;
}

HRESULT StepListControl::SetCurrentStep(LONG index) {
    // Any index is stored as given, including negative values or values past the step count.
    current_ = index;
    Invalidate();
    return S_OK;
}

HRESULT StepListControl::GetCurrentStep(LONG* index) {
    if (!index) return E_POINTER;
    *index = current_;
    return S_OK;
}

HRESULT StepListControl::SetBackColor(OLE_COLOR color) {
    back_ = color;
    Invalidate();
    return S_OK;
}

HRESULT StepListControl::GetBackColor(OLE_COLOR* color) {
    if (!color) return E_POINTER;
    *color = back_;
    return S_OK;
}

HRESULT StepListControl::SetImage(IUnknown* image) {
    // CComPtr assignment takes a reference to the new image and releases the old one; null removes
    // the image.
    image_ = image;
    Invalidate();
    return S_OK;
}

LONG StepListControl::StepAt(int x, int width) const {
    if (steps_.empty() || width <= 0 || x < 0 || x >= width) return -1;
    // The width is shared equally among the steps. With 3 steps in 300 pixels, x 150 gives
    // 150*3/300 = 1. Because x < width, the result is always below the step count.
    return LONG(std::size_t(x) * steps_.size() / std::size_t(width));
}

LRESULT StepListControl::OnMessage(UINT message, WPARAM, LPARAM lParam, bool& handled) {
    handled = false;
    // Only a left-button release is a click; other messages fall to the common handling.
    if (message != WM_LBUTTONUP) return 0;
    const LONG step = StepAt(GET_X_LPARAM(lParam), int(Size().cx));
    if (step >= 0) Fire(DISPID_STEP_EVENT_CLICK, {CComVariant(SHORT(step))});
    // Marked handled even when no step is under the pointer, which still triggers a repaint.
    handled = true;
    return 0;
}

bool StepListControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // Each "Step" entry appends one step, so the layout's order gives the steps' order. This path
    // does not invalidate the view.
    if (name == "Step") return steps_.push_back(value), true;
    // A value that is not a number rejects the property and changes nothing.
    if (name == "CurrentStep" && ParseLongText(value, &v)) return SUCCEEDED(SetCurrentStep(v));
    // Colours above 0x7FFFFFFF parse as negative LONG values, and the cast restores their bits.
    // For example, "0x8000000F" yields kOleButtonFace.
    if (name == "BackColor" && ParseLongText(value, &v)) return SUCCEEDED(SetBackColor(OLE_COLOR(v)));
    return false;
}

HRESULT StepListControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    const bool put = IsPropertyPut(flags, arg);
    HRESULT hr = S_OK;
    switch (id) {
    case DISPID_STEP_ADD: {
        std::string text;
        // Adding a step needs an argument whatever the flags say.
        if (!arg) return DISP_E_BADPARAMCOUNT;
        if (FAILED(hr = ArgToString(arg, &text))) return hr;
        steps_.push_back(text);
        Invalidate();
        return S_OK;
    }
    case DISPID_STEP_CURRENT: {
        if (!put) return SetResultLong(result, current_);
        LONG v = 0;
        return FAILED(hr = ArgToLong(arg, &v)) ? hr : SetCurrentStep(v);
    }
    case DISPID_STEP_BACKCOLOR: {
        // Returned as a LONG, so system colours read back as negative numbers: kOleButtonFace
        // reads back as -2147483633.
        if (!put) return SetResultLong(result, LONG(back_));
        OLE_COLOR c = 0;
        // A failed conversion returns before the setter runs, so a wrong put leaves the colour
        // unchanged.
        return FAILED(hr = ArgToColor(arg, &c)) ? hr : SetBackColor(c);
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

void RegisterFrameControls() {
    RegisterStaticClass(CLSID_PanelCtrl, &CreateComInstance<PanelControl>);
    RegisterStaticClass(CLSID_StepListCtrl, &CreateComInstance<StepListControl>);
    RegisterControlClassName("PanelCtrl", CLSID_PanelCtrl);
    RegisterControlClassName("StepListCtrl", CLSID_StepListCtrl);
}
