// The control objects of the fader, image button, option item and switch. Hosts use
// their interfaces (ControlInterfaces.h); the windowing layer's views read the state
// declared here to draw them.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/controls/ControlModels.h"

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
    LONG ticks_ = 0;
    bool showValue_ = false;
    OLE_COLOR back_ = kControlBackColor;
    OLE_COLOR fore_ = kControlForeColor;
};

// Click behaviour and caption shared by the three push-style controls.
template <class Derived, class Interface, const IID& EventsIid, const CLSID& Clsid>
class PushControl : public ControlImpl<Derived, Interface, EventsIid, Clsid> {
public:
    const std::string& Caption() const { return caption_; }
    bool Down() const { return click_.Down(); }
    OLE_COLOR BackColor() const { return back_; }
    OLE_COLOR ForeColor() const { return fore_; }

protected:
    // A click of the user (mouse or Space / Enter).
    virtual void OnClick() = 0;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        switch (message) {
        case WM_LBUTTONDOWN:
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
            bool clicked = click_.MouseUp(p, this->Size());
            if (tracking) this->CaptureMouse(false);
            handled = tracking;
            if (clicked) OnClick();
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE || wParam == VK_RETURN) {
                handled = true;
                OnClick();
                return 1;
            }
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
    bool SetCommonProperty(const std::string& name, const std::string& value) {
        LONG v = 0;
        if (name == "Caption") {
            caption_ = value;
        } else if (name == "BackColor" && ParseLongText(value, &v)) {
            back_ = static_cast<OLE_COLOR>(v);
        } else if (name == "ForeColor" && ParseLongText(value, &v)) {
            fore_ = static_cast<OLE_COLOR>(v);
        } else {
            return false;
        }
        this->Invalidate();
        return true;
    }
    std::string caption_;
    OLE_COLOR back_ = kControlBackColor;
    OLE_COLOR fore_ = RGB(0, 0, 0);
    ClickModel click_;
};

class ButtonControl
    : public PushControl<ButtonControl, IButtonCtrl, IID__IButtonCtrlEvents, CLSID_ButtonCtrl> {
public:
    HRESULT SetCaption(BSTR caption) override;
    HRESULT GetCaption(BSTR* caption) override;
    HRESULT SetFrameStyle(LONG style) override;
    HRESULT SetImage(IStream* image) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    HRESULT SetImagePosition(LONG position) override;
    HRESULT SetPressed(VARIANT_BOOL pressed) override;
    HRESULT GetPressed(VARIANT_BOOL* pressed) override;

    bool Pressed() const { return pressed_; }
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
    bool pressed_ = false;
    LONG frameStyle_ = 0;
    LONG imagePosition_ = 0;
    std::vector<BYTE> image_;
    SIZE imageSize_{};
};

class LinkButtonControl : public PushControl<LinkButtonControl, ILinkButtonCtrl, IID__ILinkButtonCtrlEvents,
                                             CLSID_LinkButtonCtrl> {
public:
    HRESULT SetCaption(BSTR caption) override;
    HRESULT GetCaption(BSTR* caption) override;
    HRESULT SetSelected(VARIANT_BOOL selected) override;
    HRESULT GetSelected(VARIANT_BOOL* selected) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    HRESULT SetForeColor(OLE_COLOR color) override;
    bool Selected() const { return selected_; }

protected:
    void OnClick() override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    bool selected_ = false;
};

class SwitchControl : public PushControl<SwitchControl, ISwitchCtrl, IID__ISwitchCtrlEvents, CLSID_SwitchCtrl> {
public:
    HRESULT SetCaption(BSTR caption) override;
    HRESULT GetCaption(BSTR* caption) override;
    HRESULT SetState(VARIANT_BOOL on) override;
    HRESULT GetState(VARIANT_BOOL* on) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    HRESULT SetForeColor(OLE_COLOR color) override;
    bool State() const { return on_; }

protected:
    void OnClick() override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    bool on_ = false;
};
