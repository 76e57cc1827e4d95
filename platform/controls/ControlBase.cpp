/*
 * Keeps a process-wide registry that maps control class identifiers to the view factories the
 * windowing layer supplies, guarded by one mutex. CControlObject::MakeWindow looks up its class
 * there to build its view; with no factory registered the control runs without a window.
 * HandleMessage updates the shared window-side state (size, enabled, focus, hover) before passing
 * the message to the derived control's OnMessage, and then repaints through the view. The free
 * functions convert VARIANTs to and from plain values for Invoke, and parse layout text into
 * numbers and booleans.
 */
#include "platform/controls/ControlBase.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <strings.h>

namespace {
std::mutex gViewsMutex;
std::map<CLSID, ControlViewFactory>& Views() {
    // The map is allocated on first use and never freed, so it exists before any registration and
    // stays valid during static destruction.
    static auto* views = new std::map<CLSID, ControlViewFactory>;
    return *views;
}
}  // namespace

void RegisterControlView(REFCLSID clsid, ControlViewFactory factory) {
    std::lock_guard lock(gViewsMutex);
    // Registering a class a second time replaces its earlier factory.
    Views()[clsid] = std::move(factory);
}

ControlViewFactory FindControlView(REFCLSID clsid) {
    std::lock_guard lock(gViewsMutex);
    auto it = Views().find(clsid);
    // Returns a copy, so the caller can run the factory after the lock is released. An
    // unregistered class gives an empty function.
    return it == Views().end() ? ControlViewFactory() : it->second;
}

CControlObject::~CControlObject() = default;

void CControlObject::DetachView() {
    if (view_) {
        // view_ is cleared before Detach runs, so any call back into this object during Detach
        // finds no view, and Invalidate and CaptureMouse do nothing.
        IControlView* v = view_;
        view_ = nullptr;
        v->Detach();
    }
}

HRESULT CControlObject::MakeWindow(HWND parent, const RECT& rect, int id, DWORD style, HWND* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A second call fails and leaves *out null.
    if (view_) return E_UNEXPECTED;  // one window per control
    // Size and enabled state are recorded before the factory lookup, so a control without a window
    // still has them.
    size_ = SIZE{rect.Width(), rect.Height()};
    enabled_ = (style & WS_DISABLED) == 0;
    ControlViewFactory factory = FindControlView(ClassId());
    // S_FALSE counts as success under SUCCEEDED; *out stays null.
    if (!factory) return S_FALSE;  // no windowing layer: a control without a window
    view_ = factory(*this, parent, rect, id, style);
    // A null view leaves view_ null, so a later call may try again.
    if (!view_) return E_FAIL;
    *out = view_->Handle();
    return S_OK;
}

LRESULT CControlObject::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Keep the object alive while a handler fires events that may release it.
    IUnknown* self = Unknown();
    self->AddRef();
    bool repaint = false;
    switch (message) {
    case WM_SIZE:
        // Width is in the low 16 bits and height in the high 16 bits: lParam 0x00C80190 gives cx
        // 400 and cy 200.
        size_ = SIZE{LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam))};
        repaint = true;
        break;
    case WM_ENABLE:
        enabled_ = wParam != 0;
        repaint = true;
        break;
    case WM_SETFOCUS:
        focused_ = true;
        repaint = true;
        break;
    case WM_KILLFOCUS:
        focused_ = false;
        repaint = true;
        break;
    case WM_MOUSEMOVE:
        // Repaints only when the pointer enters, not on every move.
        if (!hot_) repaint = true;
        hot_ = true;
        break;
    case WM_MOUSELEAVE:
        if (hot_) repaint = true;
        hot_ = false;
        break;
    default:
        break;
    }
    bool handled = false;
    LRESULT result = 0;
    // State changes above apply even when the control is disabled. Only these input messages are
    // withheld from OnMessage.
    bool input = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_MOUSEMOVE ||
                 message == WM_KEYDOWN || message == WM_MOUSEWHEEL || message == WM_LBUTTONDBLCLK;
    // A disabled control takes no input.
    if (!input || enabled_) result = OnMessage(message, wParam, lParam, handled);
    // Repaints when the common state changed or when the control handled the message itself.
    if (repaint || handled) Invalidate();
    self->Release();
    return result;
}

bool IsPropertyPut(WORD flags, const VARIANT* arg) {
    // A method call counts as a put only when flags equal DISPATCH_METHOD exactly, so
    // DISPATCH_METHOD|DISPATCH_PROPERTYGET with an argument is still a get.
    return (flags & DISPATCH_PROPERTYPUT) != 0 || (flags == DISPATCH_METHOD && arg);
}

namespace {
bool Convert(const VARIANT* v, VARTYPE type, CComVariant* out) {
    // A null VARIANT fails without calling VariantChangeType.
    return v && SUCCEEDED(VariantChangeType(out, v, 0, type));
}
}  // namespace

LONG VariantToLong(const VARIANT* v, LONG fallback) {
    CComVariant converted;
    return Convert(v, VT_I4, &converted) ? converted.lVal : fallback;
}

LONGLONG VariantToLongLong(const VARIANT* v) {
    CComVariant converted;
    return Convert(v, VT_I8, &converted) ? converted.llVal : 0;
}

// Any value that converts to a nonzero 32-bit number is true; a failed conversion gives false.
bool VariantToBool(const VARIANT* v) { return VariantToLong(v, 0) != 0; }

std::string VariantToString(const VARIANT* v) {
    // A BSTR is taken directly, without a conversion copy.
    if (v && v->vt == VT_BSTR) return BstrToUtf8(v->bstrVal);
    CComVariant converted;
    return Convert(v, VT_BSTR, &converted) ? BstrToUtf8(converted.bstrVal) : std::string();
}

namespace {
HRESULT ConvertArg(const VARIANT* v, VARTYPE type, CComVariant* out) {
    // A missing argument is reported as a wrong argument count, not as a type error.
    if (!v) return DISP_E_BADPARAMCOUNT;
    return VariantChangeType(out, v, 0, type);
}
}  // namespace

HRESULT ArgToLong(const VARIANT* v, LONG* out) {
    CComVariant converted;
    HRESULT hr = ConvertArg(v, VT_I4, &converted);
    if (SUCCEEDED(hr)) *out = converted.lVal;
    return hr;
}

HRESULT ArgToColor(const VARIANT* v, OLE_COLOR* out) {
    CComVariant converted;
    // Converting to 64 bits lets both signed and unsigned 32-bit colours pass the range check. For
    // example, -1 becomes 0xFFFFFFFF and 2147483648 becomes 0x80000000.
    HRESULT hr = ConvertArg(v, VT_I8, &converted);
    if (FAILED(hr)) return hr;
    if (converted.llVal < -2147483648LL || converted.llVal > 4294967295LL) return DISP_E_OVERFLOW;
    *out = static_cast<OLE_COLOR>(converted.llVal);
    return S_OK;
}

HRESULT ArgToBool(const VARIANT* v, bool* out) {
    CComVariant converted;
    HRESULT hr = ConvertArg(v, VT_BOOL, &converted);
    // Any nonzero VARIANT_BOOL is true, not only VARIANT_TRUE (-1).
    if (SUCCEEDED(hr)) *out = converted.boolVal != VARIANT_FALSE;
    return hr;
}

HRESULT ArgToString(const VARIANT* v, std::string* out) {
    CComVariant converted;
    HRESULT hr = ConvertArg(v, VT_BSTR, &converted);
    if (SUCCEEDED(hr)) *out = BstrToUtf8(converted.bstrVal);
    return hr;
}

namespace {
HRESULT SetResult(VARIANT* result, CComVariant value) {
    if (!result) return S_OK;
    // Clears any earlier content of result first, then Detach moves ownership of the new value
    // into it.
    VariantClear(result);
    return value.Detach(result);
}
}  // namespace

HRESULT SetResultLong(VARIANT* result, LONG value) { return SetResult(result, CComVariant(value)); }
HRESULT SetResultLongLong(VARIANT* result, LONGLONG value) { return SetResult(result, CComVariant(value)); }
HRESULT SetResultBool(VARIANT* result, bool value) { return SetResult(result, CComVariant(value)); }
HRESULT SetResultString(VARIANT* result, const std::string& text) { return SetResult(result, CComVariant(text)); }

bool ParseLongText(const std::string& text, LONG* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" parses as 8.
    long long v = std::strtoll(text.c_str(), &end, 0);
    // Rejects trailing characters and out-of-range values. Up to 4294967295 is accepted, so
    // "0xFFFFFFFF" is stored with the same bits, as -1.
    if (errno || !end || *end || v < -2147483648LL || v > 4294967295LL) return false;
    *out = static_cast<LONG>(v);
    return true;
}

bool ParseBoolText(const std::string& text, bool* out) {
    // Case-insensitive, so "TRUE" and "False" are accepted.
    if (strcasecmp(text.c_str(), "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text.c_str(), "false") == 0) {
        *out = false;
        return true;
    }
    LONG v = 0;
    // Any other text must be a number; every nonzero number is true.
    if (!ParseLongText(text, &v)) return false;
    *out = v != 0;
    return true;
}
