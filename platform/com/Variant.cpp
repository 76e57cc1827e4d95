/*
 * Implements the VARIANT lifecycle and type conversion. Every non-string conversion goes through
 * `Number`: `ReadNumber` turns the source into a signed, big-unsigned or floating value, then
 * `Narrow`/`ToInteger` range-check it into the target integer type, `AsDouble` feeds the float
 * targets and `ToBstr` prints numbers as text. `VariantCopy` and `VariantChangeType` build their
 * result in a local VARIANT and clear the target only afterwards, so a failed conversion or copy
 * leaves the target as it was.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/Variant.h"
#include "platform/win/Text.h"

namespace {
// Only types that can stand alone as a scalar, string or interface value pass. VT_VARIANT by
// itself and any flagged type fail here.
bool IsPlainType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
        case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
        case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// A by-ref type masks off VT_ARRAY as well, so a by-ref array of a plain type passes. Arrays also
// take VT_VARIANT elements but not VT_EMPTY or VT_NULL: VT_ARRAY|VT_I4 is valid, VT_ARRAY|VT_NULL
// is not.
bool IsValidType(VARTYPE vt) {
    if (vt & VT_BYREF) {
        VARTYPE base = vt & ~(VT_BYREF | VT_ARRAY);
        return base == VT_VARIANT || IsPlainType(base);
    }
    if (vt & VT_ARRAY) {
        VARTYPE base = vt & ~VT_ARRAY;
        return base == VT_VARIANT || (IsPlainType(base) && base != VT_EMPTY && base != VT_NULL);
    }
    return IsPlainType(vt);
}

// A value in the widest form a conversion needs.
struct Number {
    // Exactly one member is meaningful: `d` when isFloat is set, else `u` when isBigUnsigned is
    // set, else `i`.
    bool isFloat = false;
    LONGLONG i = 0;      // signed integers, VT_BOOL, VT_EMPTY
    ULONGLONG u = 0;     // VT_UI8 above LLONG_MAX
    bool isBigUnsigned = false;
    double d = 0;
};

// Trims whitespace and one leading '+', then tries LONGLONG, then ULONGLONG, then double. The
// whole text must be consumed, so "12abc" is a type mismatch.
HRESULT ParseNumber(std::string text, Number* n) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.erase(text.begin());
    while (!text.empty() && isSpace(text.back())) text.pop_back();
    if (!text.empty() && text.front() == '+') text.erase(text.begin());
    if (text.empty()) return DISP_E_TYPEMISMATCH;
    const char* first = text.data();
    const char* last = first + text.size();
    LONGLONG i;
    auto r = std::from_chars(first, last, i);
    if (r.ec == std::errc() && r.ptr == last) { n->i = i; return S_OK; }
    // Only a positive value too large for LONGLONG can fit in ULONGLONG: "18446744073709551615"
    // lands in `u`. A too-negative integer falls through to the double parse.
    if (r.ec == std::errc::result_out_of_range && text.front() != '-') {
        ULONGLONG u;
        auto ru = std::from_chars(first, last, u);
        if (ru.ec == std::errc() && ru.ptr == last) { n->u = u; n->isBigUnsigned = true; return S_OK; }
    }
    double d;
    auto rd = std::from_chars(first, last, d);
    // Trailing characters are checked before range, so "1e400x" is a mismatch while "1e400" is an
    // overflow.
    if (rd.ptr != last) return DISP_E_TYPEMISMATCH;
    if (rd.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    // Text such as "inf" or "nan" parses as a double but is rejected as not finite.
    if (rd.ec != std::errc() || !std::isfinite(d)) return DISP_E_TYPEMISMATCH;
    n->isFloat = true;
    n->d = d;
    return S_OK;
}

// Types up to 32 bits unsigned fit in `i`. VT_UI8 goes to `u` only above LLONG_MAX. TRUE reads as
// -1, matching VARIANT_TRUE's numeric value.
HRESULT ReadNumber(const VARIANT& v, Number* n) {
    switch (v.vt) {
        case VT_EMPTY: n->i = 0; return S_OK;
        case VT_I1: n->i = static_cast<signed char>(v.cVal); return S_OK;
        case VT_UI1: n->i = v.bVal; return S_OK;
        case VT_I2: n->i = v.iVal; return S_OK;
        case VT_UI2: n->i = v.uiVal; return S_OK;
        case VT_I4: n->i = v.lVal; return S_OK;
        case VT_UI4: n->i = v.ulVal; return S_OK;
        case VT_INT: n->i = v.intVal; return S_OK;
        case VT_UINT: n->i = v.uintVal; return S_OK;
        case VT_I8: n->i = v.llVal; return S_OK;
        case VT_UI8:
            if (v.ullVal > ULONGLONG(std::numeric_limits<LONGLONG>::max())) {
                n->u = v.ullVal;
                n->isBigUnsigned = true;
            } else {
                n->i = static_cast<LONGLONG>(v.ullVal);
            }
            return S_OK;
        case VT_BOOL: n->i = v.boolVal ? -1 : 0; return S_OK;
        case VT_R4: n->isFloat = true; n->d = v.fltVal; return S_OK;
        case VT_R8: n->isFloat = true; n->d = v.dblVal; return S_OK;
        // Only spaces are trimmed for the true/false test, and that test ignores case. ParseNumber
        // gets the untrimmed text and does its own wider trim.
        case VT_BSTR: {
            std::string text = BstrToUtf8(v.bstrVal);
            std::string_view t = text;
            while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            if (win::EqualsNoCase(t, "true")) { n->i = -1; return S_OK; }
            if (win::EqualsNoCase(t, "false")) { n->i = 0; return S_OK; }
            return ParseNumber(std::move(text), n);
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Integer target in [lo, hi]; floats round half to even, as the system's conversions do.
HRESULT ToInteger(const Number& n, LONGLONG lo, ULONGLONG hi, bool* negative, ULONGLONG* magnitude) {
    // A big-unsigned value is never negative, so only the upper bound applies.
    if (n.isBigUnsigned) {
        if (n.u > hi) return DISP_E_OVERFLOW;
        *negative = false;
        *magnitude = n.u;
        return S_OK;
    }
    LONGLONG value;
    if (n.isFloat) {
        if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
        // nearbyint follows the current rounding mode: under the default, 2.5 becomes 2 and 3.5
        // becomes 4.
        double r = std::nearbyint(n.d);
        // 2^63 as a double; anything at or beyond it needs the unsigned path.
        if (r >= 9223372036854775808.0) {
            // 2^64 and above cannot be cast to ULONGLONG. Example: 1e19 succeeds for VT_UI8, whose
            // hi is 2^64-1, but overflows for VT_I8, whose hi is 2^63-1.
            if (r >= 18446744073709551616.0 || static_cast<ULONGLONG>(r) > hi) return DISP_E_OVERFLOW;
            *negative = false;
            *magnitude = static_cast<ULONGLONG>(r);
            return S_OK;
        }
        if (r < -9223372036854775808.0) return DISP_E_OVERFLOW;
        value = static_cast<LONGLONG>(r);
    } else {
        value = n.i;
    }
    // For VT_UI1 (lo 0, hi 255), -1 and 300 both overflow. The magnitude below is negated as
    // unsigned, so LLONG_MIN gives 2^63 without signed overflow.
    if (value < lo) return DISP_E_OVERFLOW;
    if (value >= 0 && ULONGLONG(value) > hi) return DISP_E_OVERFLOW;
    *negative = value < 0;
    *magnitude = *negative ? ULONGLONG(0) - ULONGLONG(value) : ULONGLONG(value);
    return S_OK;
}

template <class T>
HRESULT Narrow(const Number& n, T* out) {
    bool negative;
    ULONGLONG magnitude;
    // Bounds come from T's limits. A negative result is rebuilt by unsigned negation: for short
    // and -5, 0-5 wraps to 2^64-5, which reads as -5 when taken as LONGLONG.
    HRESULT hr = ToInteger(n, LONGLONG(std::numeric_limits<T>::min()), ULONGLONG(std::numeric_limits<T>::max()),
                           &negative, &magnitude);
    if (FAILED(hr)) return hr;
    *out = negative ? static_cast<T>(LONGLONG(ULONGLONG(0) - magnitude)) : static_cast<T>(magnitude);
    return S_OK;
}

// Integers above 2^53 may lose precision as double.
double AsDouble(const Number& n) {
    if (n.isFloat) return n.d;
    if (n.isBigUnsigned) return static_cast<double>(n.u);
    return static_cast<double>(n.i);
}

template <class T>
std::string ToText(T value) {
    char buf[64];
    // to_chars with no format writes the shortest text that reads back to the same value. 64 bytes
    // hold any integer or such float text.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// VT_EMPTY becomes an empty string. I1 and UI1 are widened so they print as numbers, not
// characters. Booleans print as "-1"/"0", and any other type is a mismatch.
HRESULT ToBstr(const VARIANT& v, BSTR* out) {
    std::string text;
    switch (v.vt) {
        case VT_EMPTY: break;
        case VT_I1: text = ToText(int(static_cast<signed char>(v.cVal))); break;
        case VT_UI1: text = ToText(unsigned(v.bVal)); break;
        case VT_I2: text = ToText(v.iVal); break;
        case VT_UI2: text = ToText(v.uiVal); break;
        case VT_I4: text = ToText(v.lVal); break;
        case VT_UI4: text = ToText(v.ulVal); break;
        case VT_INT: text = ToText(v.intVal); break;
        case VT_UINT: text = ToText(v.uintVal); break;
        case VT_I8: text = ToText(v.llVal); break;
        case VT_UI8: text = ToText(v.ullVal); break;
        case VT_R4: text = ToText(v.fltVal); break;
        case VT_R8: text = ToText(v.dblVal); break;
        case VT_BOOL: text = v.boolVal ? "-1" : "0"; break;
        default: return DISP_E_TYPEMISMATCH;
    }
    *out = SysAllocStringUtf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Fills `result` (already VT_EMPTY) with `source` converted to `vt`.
HRESULT Convert(const VARIANT& source, VARTYPE vt, VARIANT* result) {
    // An empty target discards the source value.
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_BSTR) {
        BSTR s = nullptr;
        HRESULT hr = ToBstr(source, &s);
        if (FAILED(hr)) return hr;
        result->vt = VT_BSTR;
        result->bstrVal = s;
        return S_OK;
    }
    // Non-string targets all read the source as a Number first, so a BSTR " 42 " converts to VT_I2
    // as 42.
    Number n;
    HRESULT hr = ReadNumber(source, &n);
    if (FAILED(hr)) return hr;
    switch (vt) {
        case VT_BOOL:
            // Any nonzero value is true, and a big-unsigned value is always nonzero.
            result->boolVal = (n.isFloat ? n.d != 0 : (n.isBigUnsigned || n.i != 0)) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        // A signed char temporary is needed because cVal is plain char, whose signedness the
        // compiler chooses.
        case VT_I1: { signed char c = 0; hr = Narrow(n, &c); result->cVal = static_cast<char>(c); break; }
        case VT_UI1: hr = Narrow(n, &result->bVal); break;
        case VT_I2: hr = Narrow(n, &result->iVal); break;
        case VT_UI2: hr = Narrow(n, &result->uiVal); break;
        case VT_I4: hr = Narrow(n, &result->lVal); break;
        case VT_UI4: hr = Narrow(n, &result->ulVal); break;
        case VT_INT: hr = Narrow(n, &result->intVal); break;
        case VT_UINT: hr = Narrow(n, &result->uintVal); break;
        case VT_I8: hr = Narrow(n, &result->llVal); break;
        case VT_UI8: hr = Narrow(n, &result->ullVal); break;
        case VT_R8: result->dblVal = AsDouble(n); break;
        case VT_R4: {
            double d = AsDouble(n);
            // Values beyond float's range fail instead of becoming infinity.
            if (std::fabs(d) > double(std::numeric_limits<float>::max())) return DISP_E_OVERFLOW;
            result->fltVal = static_cast<float>(d);
            break;
        }
        default:
            // Valid but unhandled targets such as VT_DATE, VT_CY or interfaces give a mismatch.
            // Only types outside the valid set give a bad-type error.
            return IsValidType(vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    }
    // vt is set only on success, so a failed narrowing leaves the result VT_EMPTY.
    if (FAILED(hr)) return hr;
    result->vt = vt;
    return S_OK;
}
}  // namespace

// A null pointer is ignored. Besides the type and reserved words, it zeroes the 8-byte llVal.
void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

// By-ref contents are not owned and are left alone. Arrays, BSTRs and interfaces are freed. If
// destroying the array fails, the variant is returned unchanged.
HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!IsValidType(v->vt)) return DISP_E_BADVARTYPE;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
            if (v->punkVal) v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    // Without this, clearing the target would free the resources the copy refers to.
    if (target == source) return S_OK;
    if (!IsValidType(source->vt)) return DISP_E_BADVARTYPE;
    // Build the copy first: the target is untouched when the copy fails.
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (source->vt == VT_BSTR && source->bstrVal) {
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                                 SysStringByteLen(source->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    // If the target cannot be cleared, the new copy's resources are freed so nothing leaks.
    HRESULT hr = VariantClear(target);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *target = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT flags, VARTYPE vt) {
    if (!target || !source) return E_INVALIDARG;
    if (!IsValidType(source->vt) || !IsValidType(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    VariantInit(&result);
    // A same-type change is a plain copy; this also covers BSTR to BSTR, which ToBstr would
    // reject.
    HRESULT hr = source->vt == vt ? VariantCopy(&result, source) : Convert(*source, vt, &result);
    if (FAILED(hr)) return hr;
    // Works in place too (target == source): the result is independent of the source.
    hr = VariantClear(target);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *target = result;
    return S_OK;
}
