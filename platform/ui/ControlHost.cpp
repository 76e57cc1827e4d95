/*
 * Resolves control class names, creates hosted controls inside a CWnd and turns their
 * connection-point events into ControlEvent calls on the host window. RegisterControlClassName
 * fills a process-wide name table guarded by a mutex, and ResolveControlClass reads it.
 * CWnd::CreateControl makes the object, applies persisted properties, asks the UI host for the
 * window peer and only then advises an event sink. Each sink callback copies the dispatch
 * arguments into a ControlEvent, whose typed getters read them back by index.
 */
#include "platform/ui/ControlHost.h"

#include <map>
#include <mutex>

#include "platform/com/Factory.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/Wnd.h"

namespace {

// Widens any integer, boolean or floating VARIANT to 64 bits; other types give 0. A VT_BOOL true
// is VARIANT_TRUE, so it yields -1, and reals are truncated toward zero (2.9 gives 2).
LONGLONG IntegerOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_BOOL: return v.boolVal;
    case VT_I4:
    case VT_INT: return v.lVal;
    case VT_UI4:
    case VT_UINT: return v.ulVal;
    case VT_I8: return v.llVal;
    case VT_UI8: return static_cast<LONGLONG>(v.ullVal);
    case VT_R4: return static_cast<LONGLONG>(v.fltVal);
    case VT_R8: return static_cast<LONGLONG>(v.dblVal);
    default: return 0;
    }
}

std::mutex gNamesMutex;
// A function-local static, so the table exists on its first use from any caller; every access goes
// through gNamesMutex.
std::map<std::string, CLSID>& Names() {
    static std::map<std::string, CLSID> names;
    return names;
}

}  // namespace

// An index past the end gives 0 rather than failing, so a handler may read arguments a control did
// not send.
LONG ControlEvent::Long(std::size_t i) const { return i < args.size() ? static_cast<LONG>(IntegerOf(args[i])) : 0; }

ULONG ControlEvent::ULong(std::size_t i) const {
    return i < args.size() ? static_cast<ULONG>(IntegerOf(args[i])) : 0;
}

bool ControlEvent::Bool(std::size_t i) const { return i < args.size() && IntegerOf(args[i]) != 0; }

// Each half goes through ULong, so a missing second argument counts as a zero low half.
LONGLONG ControlEvent::LongLong(std::size_t i) const { return MakeLongLong(ULong(i), ULong(i + 1)); }

IUnknown* ControlEvent::Unknown(std::size_t i) const {
    if (i >= args.size()) return nullptr;
    const VARIANT& v = args[i];
    if (v.vt == VT_UNKNOWN) return v.punkVal;
    if (v.vt == VT_DISPATCH) return reinterpret_cast<IUnknown*>(v.pdispVal);
    return nullptr;
}

std::string ControlEvent::String(std::size_t i) const {
    // Only a real BSTR argument is converted; a number or an empty slot gives an empty string.
    if (i >= args.size() || args[i].vt != VT_BSTR) return {};
    return BstrToUtf8(args[i].bstrVal);
}

void RegisterControlClassName(const std::string& name, REFCLSID clsid) {
    std::lock_guard lock(gNamesMutex);
    // Registering a name twice replaces the earlier class identifier.
    Names()[name] = clsid;
}

bool ResolveControlClass(const std::string& nameOrClsid, CLSID* out) {
    if (!out) return false;
    // Text starting with '{' is parsed as a GUID and never looked up in the table, so a registered
    // name cannot begin with a brace. An empty string falls through to the table lookup.
    if (!nameOrClsid.empty() && nameOrClsid.front() == '{') return ParseGuid(nameOrClsid, *out);
    std::lock_guard lock(gNamesMutex);
    auto it = Names().find(nameOrClsid);
    if (it == Names().end()) return false;
    *out = it->second;
    return true;
}

bool CWnd::CreateControl(REFCLSID clsid, const std::string& windowName, DWORD style, const RECT& rect, CWnd* parent,
                         int id, const std::vector<std::pair<std::string, std::string>>* persisted) {
    // A window that already has a peer cannot host a second control.
    if (GetPeer()) return false;
    CComPtr<IUnknown> control;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&control))) ||
        !control)
        return false;
    CComQIPtr<IControlWindow> window(control.p);
    if (!window) return false;
    // Persisted properties are applied before the window peer exists, and a property the control
    // rejects is skipped without failing creation.
    if (persisted)
        for (const auto& [name, value] : *persisted) {
            CComBSTR n(name), v(value);
            window->SetPersistedProperty(n, v);
        }
    WindowCreate params;
    params.kind = WindowKind::Control;
    params.parent = parent;
    params.text = windowName;
    params.rect = rect;
    params.id = id;
    params.style = style;
    params.control = control;
    if (!GetUiHost().CreateWindowPeer(*this, params)) return false;

    IID events{};
    // Failing to read the event interface, or a null one, leaves the control hosted but without
    // events.
    if (SUCCEEDED(window->GetEventInterface(&events)) && events != GUID_NULL) {
        // The sink holds no reference on this window: it checks the window still lives and
        // hands the event to whatever is its parent at that moment.
        std::weak_ptr<int> alive = AliveToken();
        CWnd* self = this;
        CComPtr<IDispatch> sink = DispatchSink::Create(events, [self, alive](DISPID dispid, DISPPARAMS* params,
                                                                              VARIANT*) -> HRESULT {
            // The token is checked before `self` is dereferenced, so an event that arrives after
            // the window is gone is dropped.
            if (alive.expired()) return S_OK;
            CWnd* host = self->GetParent();
            if (!host) return S_OK;
            ControlEvent event;
            event.childId = self->GetDlgCtrlID();
            event.dispid = dispid;
            if (params)
                for (UINT i = params->cArgs; i > 0; --i) event.args.emplace_back(params->rgvarg[i - 1]);
            host->OnControlEvent(event);
            return S_OK;
        });
        DWORD cookie = 0;
        // A failed advise still returns true; the stored source, IID and cookie are set only when
        // the connection exists.
        if (ConnectionAdvise(control, events, sink, &cookie)) {
            eventSource_ = control;
            eventIid_ = events;
            eventCookie_ = cookie;
        }
    }
    return true;
}
