// What the program's controls share: the COM object with its connection point, the
// hosting interface, the window messages turned into model calls, and the seam to the
// windowing layer that draws them (IControlView). Without a view (headless) a control
// still works: the host's calls, messages and events all run, nothing is drawn.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/ControlHost.h"

class CControlObject;

// The window that draws a control; made by the windowing layer.
class IControlView {
public:
    virtual ~IControlView() = default;
    virtual HWND Handle() = 0;
    virtual void Repaint() = 0;  // repaint from the control's state
    virtual void SetMouseCapture(bool capture) = 0;
    // The control object is going away; the view must not call it any more.
    virtual void Detach() = 0;
};

using ControlViewFactory =
    std::function<IControlView*(CControlObject& control, HWND parent, const RECT& rect, int id, DWORD style)>;
// The windowing layer registers how to draw each control class.
void RegisterControlView(REFCLSID clsid, ControlViewFactory factory);
ControlViewFactory FindControlView(REFCLSID clsid);

// The window-side state and plumbing of a control, independent of its interface.
class CControlObject {
public:
    virtual ~CControlObject();
    virtual REFCLSID ClassId() const = 0;
    virtual IUnknown* Unknown() = 0;

    SIZE Size() const { return size_; }
    bool Enabled() const { return enabled_; }
    bool Hot() const { return hot_; }  // the mouse is over it
    IControlView* View() const { return view_; }
    // The view is gone (its window was destroyed).
    void ViewDestroyed() { view_ = nullptr; }
    void Invalidate() {
        if (view_) view_->Repaint();
    }

    // Messages sent to the control's window (from the host, or the view's input).
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    HRESULT MakeWindow(HWND parent, const RECT& rect, int id, DWORD style, HWND* out);
    void CaptureMouse(bool capture) {
        if (view_) view_->SetMouseCapture(capture);
    }
    // The control's own handling; `handled` false lets the common handling run.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
    void DetachView();

    SIZE size_{};
    bool enabled_ = true;
    bool focused_ = false;
    bool hot_ = false;
    IControlView* view_ = nullptr;
};

// COM plumbing of one control class: its interface, IControlWindow and one
// connection point for its events.
template <class Derived, class Interface, const IID& EventsIid, const CLSID& Clsid>
class ControlImpl : public ComObject<Derived, Interface, IControlWindow, IConnectionPointContainer>,
                    public CControlObject {
public:
    REFCLSID ClassId() const override { return Clsid; }
    IUnknown* Unknown() override { return this->GetUnknown(); }

    // IControlWindow
    HRESULT CreateControlWindow(HWND parent, const RECT& rect, int id, DWORD style, HWND* out) override {
        return MakeWindow(parent, rect, id, style, out);
    }
    HRESULT GetEventInterface(IID* out) override {
        if (!out) return E_POINTER;
        *out = EventsIid;
        return S_OK;
    }
    HRESULT SetPersistedProperty(BSTR name, BSTR value) override {
        return SetProperty(BstrToUtf8(name), BstrToUtf8(value)) ? S_OK : E_INVALIDARG;
    }
    HRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        LRESULT r = HandleMessage(message, wParam, lParam);
        if (result) *result = r;
        return S_OK;
    }

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != EventsIid) return CONNECT_E_NOCONNECTION;
        *out = &events_;
        events_.AddRef();
        return S_OK;
    }

    // IDispatch of the dual interface: properties and methods by dispid.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // No member takes more than one argument; a second one would be dropped unseen.
        if (params && params->cArgs > 1) return DISP_E_BADPARAMCOUNT;
        const VARIANT* arg = params && params->cArgs ? &params->rgvarg[0] : nullptr;
        if ((flags & DISPATCH_PROPERTYPUT) && !arg) return DISP_E_BADPARAMCOUNT;
        return InvokeMember(id, flags, arg, result);
    }

protected:
    ControlImpl() : events_(this, EventsIid) {}
    ~ControlImpl() override { DetachView(); }
    void Fire(DISPID id, std::vector<CComVariant> args = {}) { events_.FireEvent(id, std::move(args)); }
    // A property of a dialog layout ("Caption", "Minimum" …) given as text.
    virtual bool SetProperty(const std::string& name, const std::string& value) = 0;
    virtual HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) = 0;
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != IID_IDispatch) return false;
        *out = static_cast<IDispatch*>(static_cast<Interface*>(this));
        return true;
    }

private:
    ConnectionPoint events_;
};

// Helpers for Invoke and layout properties.
// Whether Invoke sets the property: a put, or a method call with an argument (hosts
// set properties both ways).
bool IsPropertyPut(WORD flags, const VARIANT* arg);
LONG VariantToLong(const VARIANT* v, LONG fallback = 0);
LONGLONG VariantToLongLong(const VARIANT* v);  // 0 when it is not a number
bool VariantToBool(const VARIANT* v);
std::string VariantToString(const VARIANT* v);
// A put's argument as the property's type. An argument that is none (an object for a
// number, "rot" for a colour) gives DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW and leaves
// `out` alone, so a wrong put changes nothing. Colours take signed and unsigned 32 bits.
HRESULT ArgToLong(const VARIANT* v, LONG* out);
HRESULT ArgToColor(const VARIANT* v, OLE_COLOR* out);
HRESULT ArgToBool(const VARIANT* v, bool* out);
HRESULT ArgToString(const VARIANT* v, std::string* out);
// A property's value as Invoke's result (none asked for: nothing); S_OK, so that a
// get can end in it.
HRESULT SetResultLong(VARIANT* result, LONG value);
HRESULT SetResultLongLong(VARIANT* result, LONGLONG value);
HRESULT SetResultBool(VARIANT* result, bool value);
HRESULT SetResultString(VARIANT* result, const std::string& text);
// "123", "-601", "0xFFEEE8" → number; false when it is not one.
bool ParseLongText(const std::string& text, LONG* out);
// "1", "true", "-1" → true; "0", "false" → false.
bool ParseBoolText(const std::string& text, bool* out);

// Registers FaderCtrl, ButtonCtrl, LinkButtonCtrl and SwitchCtrl (also as
// ToggleHeaderCtrl) in this process, by class identifier and by name for layouts.
void RegisterStandardControls();
