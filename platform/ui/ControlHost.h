// Hosting controls: a control is an object created by class identifier that makes its
// own child window inside a host window and reports events through a connection
// point. The host addresses it by child id, calls its interface, and receives its
// events in an event sink map keyed by (child id, event dispid):
//
//   CMyDialog::CMyDialog() {
//       ON_EVENT(1079, 1, OnFaderChanged);   // void OnFaderChanged(const ControlEvent& e)
//   }
//
// Arguments arrive in their natural order. 64-bit positions travel as two unsigned
// 32-bit halves, high half first (ControlEvent::LongLong reads such a pair); object
// pointers travel as VT_UNKNOWN, never squeezed into an integer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"
#include "platform/win/WinTypes.h"

// Every hosted control answers this besides its own interface.
struct IControlWindow : IUnknown {
    // Makes the control's window as a child of `parent` with the given child id,
    // rectangle (parent client coordinates) and style; *out gets its handle. Without a
    // windowing layer (headless) the control has no window: S_FALSE and a null handle.
    virtual HRESULT CreateControlWindow(HWND parent, const RECT& rect, int id, DWORD style, HWND* out) = 0;
    // The outgoing (events) interface, for the host's connection.
    virtual HRESULT GetEventInterface(IID* out) = 0;
    // One property persisted with a dialog layout (e.g. "Caption", "Minimum"), given as
    // text; applied before the window is made. E_INVALIDARG for a name it does not know.
    virtual HRESULT SetPersistedProperty(BSTR name, BSTR value) = 0;
    // The control's own handling of a window message sent to its window (WM_SIZE,
    // WM_KEYDOWN, mouse messages …). *result gets its answer.
    virtual HRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
};
COM_INTERFACE_ID(IControlWindow, "{4C2E9D1A-7B35-4F60-9A8E-2D61C0B7E913}");

struct ControlEvent {
    int childId = 0;
    DISPID dispid = 0;
    std::vector<CComVariant> args;

    LONG Long(std::size_t i) const;
    ULONG ULong(std::size_t i) const;
    bool Bool(std::size_t i) const;  // VARIANT_BOOL or integer, non-zero is true
    // Two arguments i (high half) and i + 1 (low half) as one 64-bit value.
    LONGLONG LongLong(std::size_t i) const;
    IUnknown* Unknown(std::size_t i) const;  // no reference added
    std::string String(std::size_t i) const;
};

// Names by which dialog layouts may name a control class instead of its "{CLSID}".
void RegisterControlClassName(const std::string& name, REFCLSID clsid);
// "{...}" or a registered name → class identifier; false when neither.
bool ResolveControlClass(const std::string& nameOrClsid, CLSID* out);
