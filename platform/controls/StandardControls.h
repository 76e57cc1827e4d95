// The control objects of the fader, image button, option item and switch. Hosts use
// their interfaces (ControlInterfaces.h); the windowing layer's views read the state
// declared here to draw them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/controls/ControlModels.h"

// The fader: model_ holds the range, value and drag state, and this class adds tick count, value
// display and colours plus message and dispatch handling.
class FaderControl : public ControlImpl<FaderControl, IFaderCtrl, IID__IFaderCtrlEvents, CLSID_FaderCtrl> {
public:
    HRESULT SetMinimum(LONG value) override;
    HRESULT GetMinimum(LONG* value) override;
    HRESULT SetMaximum(LONG value) override;
    HRESULT GetMaximum(LONG* value) override;
    HRESULT SetValue(LONG value) override;
    HRESULT GetValue(LONG* value) override;
    HRESULT SetTickCount(LONG count) override;
    HRESULT SetShowValue(LONG show) override;
    HRESULT SetThumbSize(LONG extra) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    HRESULT SetForeColor(OLE_COLOR color) override;

    // Views draw straight from the model, which changes only through this class's setters and
    // input handling.
    const FaderModel& Model() const { return model_; }
    LONG TickCount() const { return ticks_; }
    bool ShowsValue() const { return showValue_; }
    OLE_COLOR BackColor() const { return back_; }
    OLE_COLOR ForeColor() const { return fore_; }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    void UserChanged(bool changed);
    FaderModel model_;
    // Kept at 0 or above by SetTickCount.
    LONG ticks_ = 0;
    bool showValue_ = false;
    OLE_COLOR back_ = kControlBackColor;
    OLE_COLOR fore_ = kControlForeColor;
};

// What the three push-style controls share: the click, a caption, an on/off state
// (pressed, selected, switched on) and colours, with their dispids and layout names.
template <class Derived, class Interface, const IID& EventsIid, const CLSID& Clsid>
class PushControl : public ControlImpl<Derived, Interface, EventsIid, Clsid> {
public:
    // The BSTR is converted to UTF-8 and stored through SetCaptionText, which redraws.
    HRESULT SetCaption(BSTR caption) override { return SetCaptionText(BstrToUtf8(caption)); }
    HRESULT GetCaption(BSTR* caption) override {
        if (!caption) return E_POINTER;
        *caption = SysAllocStringUtf8(caption_);
        return S_OK;
    }
    // Setting a colour through this call also marks it as the control's own.
    HRESULT SetBackColor(OLE_COLOR color) override { return ChangeColor(back_, color); }

    const std::string& Caption() const { return caption_; }
    bool Down() const { return click_.Down(); }
    OLE_COLOR BackColor() const { return back_; }
    OLE_COLOR ForeColor() const { return fore_; }
    // Whether the host or the layout gave the colour. Until then option items and
    // switches take the colours of the window they sit on, as a check box would.
    bool HasOwnBackColor() const { return ownBack_; }
    bool HasOwnForeColor() const { return ownFore_; }

protected:
    // Each derived control supplies its own dispids, and the shared InvokeMember compares incoming
    // ids against them.
    struct Dispids {
        DISPID caption, state, backColor;
        std::optional<DISPID> foreColor;  // the image button has none
    };
    // Only the pointer is kept, so the name must outlive the control; the derived constructors
    // pass string literals.
    PushControl(Dispids dispids, const char* stateName) : dispids_(dispids), stateName_(stateName) {}

    // A click of the user (mouse or Space / Enter).
    virtual void OnClick() = 0;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        switch (message) {
        case WM_LBUTTONDOWN:
        // A double click is treated as another press, so a quick second click still tracks.
        case WM_LBUTTONDBLCLK:
            click_.MouseDown(p, this->Size());
            this->CaptureMouse(true);
            handled = true;
            return 0;
        case WM_MOUSEMOVE:
            if (click_.Tracking()) {
                click_.MouseMove(p, this->Size());
                handled = true;
            }
            return 0;
        case WM_LBUTTONUP: {
            bool tracking = click_.Tracking();
            // MouseUp decides whether the release counts as a click, and capture is released
            // before OnClick runs.
            bool clicked = click_.MouseUp(p, this->Size());
            if (tracking) this->CaptureMouse(false);
            handled = tracking;
            if (clicked) OnClick();
            return 0;
        }
        case WM_KEYDOWN:
            // Space and Enter click at once, without the pressed look or capture.
            if (wParam == VK_SPACE || wParam == VK_RETURN) {
                handled = true;
                OnClick();
                return 1;
            }
            // Escape only matters during a mouse press, which it cancels without a click.
            if (wParam == VK_ESCAPE && click_.Tracking()) {
                click_.Cancel();
                this->CaptureMouse(false);
                handled = true;
                return 1;
            }
            return 0;
        default:
            return 0;
        }
    }
    bool SetProperty(const std::string& name, const std::string& value) override {
        LONG v = 0;
        bool b = false;
        if (name == "Caption") return SUCCEEDED(SetCaptionText(value));
        if (name == "BackColor" && ParseLongText(value, &v)) return SUCCEEDED(SetBackColor(static_cast<OLE_COLOR>(v)));
        // A layout can set ForeColor even on the image button, which has no dispid for it.
        if (name == "ForeColor" && ParseLongText(value, &v)) return SUCCEEDED(ChangeColor(fore_, static_cast<OLE_COLOR>(v)));
        // The state's layout name is Pressed, Selected or State, depending on the control.
        if (name == stateName_ && ParseBoolText(value, &b)) return SUCCEEDED(SetOn(b));
        return false;
    }
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override {
        const bool put = IsPropertyPut(flags, arg);
        HRESULT hr = S_OK;
        if (id == dispids_.caption) {
            if (!put) return SetResultString(result, caption_);
            std::string text;
            return FAILED(hr = ArgToString(arg, &text)) ? hr : SetCaptionText(std::move(text));
        }
        if (id == dispids_.state) {
            // Writes go through SetOn and fire no event.
            if (!put) return SetResultBool(result, on_);
            bool on = false;
            return FAILED(hr = ArgToBool(arg, &on)) ? hr : SetOn(on);
        }
        // When foreColor is std::nullopt the comparison is false for every id, so the image button
        // answers only for its back colour.
        if (id == dispids_.backColor || id == dispids_.foreColor) {
            OLE_COLOR& field = id == dispids_.backColor ? back_ : fore_;
            if (!put) return SetResultLong(result, static_cast<LONG>(field));
            OLE_COLOR color = 0;
            return FAILED(hr = ArgToColor(arg, &color)) ? hr : ChangeColor(field, color);
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // Keeps a property's new value and redraws.
    template <class T>
    HRESULT Change(T& field, T value) {
        // The old value isn't compared, so every call redraws.
        field = value;
        this->Invalidate();
        return S_OK;
    }
    // `field` is back_ or fore_.
    HRESULT ChangeColor(OLE_COLOR& field, OLE_COLOR color) {
        (&field == &back_ ? ownBack_ : ownFore_) = true;
        // The address test sets ownBack_ for back_ and ownFore_ for any other field.
        return Change(field, color);
    }
    HRESULT SetCaptionText(std::string text) { return Change(caption_, std::move(text)); }
    // Host and layout changes of the state pass through here and fire no event.
    HRESULT SetOn(bool on) { return Change(on_, on); }
    HRESULT GetOn(VARIANT_BOOL* on) const {
        if (!on) return E_POINTER;
        *on = on_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    std::string caption_;
    bool on_ = false;
    OLE_COLOR back_ = kControlBackColor;
    OLE_COLOR fore_ = RGB(0, 0, 0);
    // Set once a colour is given; nothing shown clears them.
    bool ownBack_ = false, ownFore_ = false;
    ClickModel click_;

private:
    Dispids dispids_;
    const char* stateName_;
};

// The image button adds a frame style, an image position and a bitmap image to the shared push
// behaviour.
class ButtonControl
    : public PushControl<ButtonControl, IButtonCtrl, IID__IButtonCtrlEvents, CLSID_ButtonCtrl> {
public:
    ButtonControl();
    HRESULT SetFrameStyle(LONG style) override;
    HRESULT SetImage(IStream* image) override;
    HRESULT SetImagePosition(LONG position) override;
    // Any nonzero VARIANT_BOOL counts as pressed.
    HRESULT SetPressed(VARIANT_BOOL pressed) override { return SetOn(pressed != VARIANT_FALSE); }
    HRESULT GetPressed(VARIANT_BOOL* pressed) override { return GetOn(pressed); }

    bool Pressed() const { return on_; }
    LONG FrameStyle() const { return frameStyle_; }
    LONG ImagePosition() const { return imagePosition_; }
    // The image as top-down BGRA rows with premultiplied alpha; empty when none.
    const std::vector<BYTE>& Image() const { return image_; }
    SIZE ImageSize() const { return imageSize_; }

protected:
    void OnClick() override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    LONG frameStyle_ = 0;
    LONG imagePosition_ = 0;
    // Holds width·height·4 bytes when an image is set; otherwise it is empty and imageSize_ is {0,
    // 0}.
    std::vector<BYTE> image_;
    SIZE imageSize_{};
};

// The option item: the host controls its selection, and a click only fires the event.
class LinkButtonControl : public PushControl<LinkButtonControl, ILinkButtonCtrl, IID__ILinkButtonCtrlEvents,
                                             CLSID_LinkButtonCtrl> {
public:
    LinkButtonControl();
    HRESULT SetSelected(VARIANT_BOOL selected) override { return SetOn(selected != VARIANT_FALSE); }
    HRESULT GetSelected(VARIANT_BOOL* selected) override { return GetOn(selected); }
    // Unlike the button, it exposes its text colour.
    HRESULT SetForeColor(OLE_COLOR color) override { return ChangeColor(fore_, color); }
    bool Selected() const { return on_; }
    // An option that stands alone, switched on and off by itself, rather than one of a
    // set that picks one: drawn as a check box (layout property "CheckBox").
    bool IsCheckBox() const { return checkBox_; }

protected:
    void OnClick() override;
    bool SetProperty(const std::string& name, const std::string& value) override;

private:
    // Set only through the CheckBox layout property.
    bool checkBox_ = false;
};

// The switch: toggles its own state on every click and reports the new state.
class SwitchControl : public PushControl<SwitchControl, ISwitchCtrl, IID__ISwitchCtrlEvents, CLSID_SwitchCtrl> {
public:
    SwitchControl();
    HRESULT SetState(VARIANT_BOOL on) override { return SetOn(on != VARIANT_FALSE); }
    HRESULT GetState(VARIANT_BOOL* on) override { return GetOn(on); }
    HRESULT SetForeColor(OLE_COLOR color) override { return ChangeColor(fore_, color); }
    bool State() const { return on_; }

protected:
    void OnClick() override;
};
