// SAFEARRAY (one-dimensional, fixed-size element types, BSTR and VARIANT) and the
// VARIANT subset in use.
//
// Ownership, the rule every interface keeps: an array passed in stays the caller's
// (the receiver copies what it keeps); an array handed back through an
// out-parameter becomes the caller's, who destroys it with SafeArrayDestroy.
#pragma once

#include <memory>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

enum VARENUM : VARTYPE {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
    VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
    VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22,
    VT_UINT = 23, VT_ARRAY = 0x2000, VT_BYREF = 0x4000,
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_BSTR = 0x100;
constexpr USHORT FADF_UNKNOWN = 0x200;
constexpr USHORT FADF_DISPATCH = 0x400;
constexpr USHORT FADF_VARIANT = 0x800;
constexpr USHORT FADF_HAVEVARTYPE = 0x80;

// Only one dimension is supported; more give null / E_INVALIDARG.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// The same, but numbers are left unset: for a caller that writes every element
// before the array is read. Elements that own something still start out empty.
SAFEARRAY* SafeArrayCreateVectorUninit(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);  // E_INVALIDARG-free for null; locked → DISP_E_ARRAYISLOCKED
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out);
HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* newBound);  // keeps the leading elements
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value);
// Element count of a 1-D array (0 for null).
ULONG SafeArrayElementCount(SAFEARRAY* array);

// Owns a 1-D SAFEARRAY; typed access to the data of VT_R4 and the like.
class CSafeArray {
public:
    CSafeArray() = default;
    CSafeArray(VARTYPE vt, ULONG elements) : psa_(SafeArrayCreateVector(vt, 0, elements)) {}
    ~CSafeArray() { Destroy(); }
    CSafeArray(const CSafeArray&) = delete;
    CSafeArray& operator=(const CSafeArray&) = delete;
    CSafeArray(CSafeArray&& o) noexcept : psa_(o.psa_) { o.psa_ = nullptr; }
    CSafeArray& operator=(CSafeArray&& o) noexcept {
        if (this != std::addressof(o)) { Destroy(); psa_ = o.psa_; o.psa_ = nullptr; }
        return *this;
    }
    void Destroy() { if (psa_) { SafeArrayDestroy(psa_); psa_ = nullptr; } }
    void Attach(SAFEARRAY* a) { Destroy(); psa_ = a; }
    [[nodiscard]] SAFEARRAY* Detach() { SAFEARRAY* a = psa_; psa_ = nullptr; return a; }
    SAFEARRAY* get() const { return psa_; }
    SAFEARRAY** operator&() { return &psa_; }  // for out-parameters; must be empty
    operator SAFEARRAY*() const { return psa_; }
    ULONG size() const { return SafeArrayElementCount(psa_); }
    template <class T>
    T* data() const { return psa_ ? static_cast<T*>(psa_->pvData) : nullptr; }

private:
    SAFEARRAY* psa_ = nullptr;
};

struct IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        BYTE bVal;
        SHORT iVal;
        USHORT uiVal;
        char cVal;
        int intVal;
        UINT uintVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);                            // frees BSTR, releases interfaces, destroys arrays
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);  // deep copy; target cleared first
// Converts between the numeric types, VT_BOOL and VT_BSTR (decimal text).
HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT flags, VARTYPE vt);

// Owns one VARIANT (ATL's CComVariant).
class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    CComVariant(const VARIANT& o) { VariantInit(this); VariantCopy(this, &o); }
    CComVariant(const CComVariant& o) : CComVariant(static_cast<const VARIANT&>(o)) {}
    CComVariant(LONG v) { VariantInit(this); vt = VT_I4; lVal = v; }
    CComVariant(int v, VARTYPE type) { VariantInit(this); vt = type; lVal = v; }
    CComVariant(LONGLONG v) { VariantInit(this); vt = VT_I8; llVal = v; }
    CComVariant(ULONG v) { VariantInit(this); vt = VT_UI4; ulVal = v; }
    CComVariant(float v) { VariantInit(this); vt = VT_R4; fltVal = v; }
    CComVariant(double v) { VariantInit(this); vt = VT_R8; dblVal = v; }
    CComVariant(bool v) { VariantInit(this); vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
    CComVariant(const char* utf8) { VariantInit(this); vt = VT_BSTR; bstrVal = SysAllocStringUtf8(utf8 ? utf8 : ""); }
    CComVariant(const std::string& utf8) { VariantInit(this); vt = VT_BSTR; bstrVal = SysAllocStringUtf8(utf8); }
    CComVariant(const OLECHAR* text) { VariantInit(this); vt = VT_BSTR; bstrVal = SysAllocString(text); }
    CComVariant(IUnknown* unk) { VariantInit(this); vt = VT_UNKNOWN; punkVal = unk; if (unk) unk->AddRef(); }
    ~CComVariant() { VariantClear(this); }
    CComVariant& operator=(const CComVariant& o) {
        if (this != &o) VariantCopy(this, &o);
        return *this;
    }
    HRESULT Clear() { return VariantClear(this); }
    HRESULT ChangeType(VARTYPE type) { return VariantChangeType(this, this, 0, type); }
    // Moves the value out into `target` (which must be uninitialised or empty).
    HRESULT Detach(VARIANT* target) {
        if (!target) return E_POINTER;
        *target = *this;
        VariantInit(this);
        return S_OK;
    }
};
