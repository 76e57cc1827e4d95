// Basic COM types: integer aliases, HRESULT and its codes, GUID.
// Names follow the Windows spelling so that component code reads as it would there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <functional>
#include <type_traits>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = int;
using HRESULT = std::int32_t;
using LCID = DWORD;
using DISPID = LONG;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

#ifndef TRUE
// Defined only when no other header has already defined TRUE.
#define TRUE 1
#define FALSE 0
#endif

// All bits set, as VARIANT_BOOL stores true.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Reinterprets the 32-bit code as signed, so codes with the top bit set are negative and count as
// FAILED.
constexpr HRESULT MakeHResult(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
// S_FALSE is 1, so it is a success under SUCCEEDED even though it means "false".
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHResult(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000Du);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = MakeHResult(0x80030002u);
constexpr HRESULT STG_E_TOOMANYOPENFILES = MakeHResult(0x80030004u);
constexpr HRESULT STG_E_ACCESSDENIED = MakeHResult(0x80030005u);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(0x80030070u);
constexpr HRESULT STG_E_DISKISWRITEPROTECTED = MakeHResult(0x80030013u);
constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001Eu);
constexpr HRESULT STG_E_WRITEFAULT = MakeHResult(0x8003001Du);
constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009u);
// Has the same value as CONNECT_E_ADVISELIMIT, so one switch on HRESULT values cannot list both.
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Win32 error code → HRESULT, as HRESULT_FROM_WIN32.
constexpr HRESULT HRESULT_FROM_WIN32(long err) {
    // Zero and negative values, such as existing HRESULTs, pass through unchanged. Error 5 becomes
    // 0x80070005, which is E_ACCESSDENIED above; only the low 16 bits of the code are kept.
    return err <= 0 ? static_cast<HRESULT>(err)
                    : MakeHResult((static_cast<std::uint32_t>(err) & 0xFFFFu) | 0x80070000u);
}

// A 16-byte identifier whose members all default to zero, so a default GUID equals GUID_NULL.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
    // Orders by Data1, then Data2, then Data3, then Data4 byte by byte, which is enough for use as
    // a std::map key.
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr GUID GUID_NULL{};

namespace com_detail {
// Returns -1 for anything that is not a hex digit, in either case.
constexpr int HexDigit(char c) {
    return (c >= '0' && c <= '9')   ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
}
// Reads n hex digits starting at pos. A non-digit, or a position past the end, clears ok and gives
// 0; ok is never set back to true, so it collects failures across several calls.
constexpr std::uint64_t HexField(std::string_view s, std::size_t pos, std::size_t n, bool& ok) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int d = pos + i < s.size() ? HexDigit(s[pos + i]) : -1;
        if (d < 0) { ok = false; return 0; }
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return v;
}
}  // namespace com_detail

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, any case).
// Returns false and leaves `out` untouched on any malformed input.
constexpr bool ParseGuid(std::string_view s, GUID& out) {
    // Only a 38-character string must have braces, and they must be on both ends; a brace on just
    // one end, or braces on a 36-character string, fails the dash and digit checks.
    if (s.size() == 38) {
        if (s.front() != '{' || s.back() != '}') return false;
        s = s.substr(1, 36);
    }
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    bool ok = true;
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(com_detail::HexField(s, 0, 8, ok));
    g.Data2 = static_cast<std::uint16_t>(com_detail::HexField(s, 9, 4, ok));
    g.Data3 = static_cast<std::uint16_t>(com_detail::HexField(s, 14, 4, ok));
    // The fourth group has two bytes at 19 and 21, then the last group holds six bytes from offset
    // 24 on, two digits each.
    g.Data4[0] = static_cast<std::uint8_t>(com_detail::HexField(s, 19, 2, ok));
    g.Data4[1] = static_cast<std::uint8_t>(com_detail::HexField(s, 21, 2, ok));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<std::uint8_t>(com_detail::HexField(s, 24 + 2 * i, 2, ok));
    if (!ok) return false;
    out = g;
    return true;
}

// Compile-time GUID from its string; a malformed literal fails to compile.
consteval GUID MakeGuid(std::string_view s) {
    GUID g;
    // A throw cannot happen in a constant evaluation, so a bad literal is a compile error rather
    // than a run-time failure.
    if (!ParseGuid(s, g)) throw "malformed GUID literal";
    return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case as StringFromGUID2 writes it.
std::string GuidToString(const GUID& g);
// Same, as UTF-16 (the BSTR form).
std::u16string GuidToU16String(const GUID& g);
// A fresh random (version 4) GUID.
GUID NewGuid();

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
int StringFromGUID2(const GUID& g, LPOLESTR buffer, int chars);
HRESULT CoCreateGuid(GUID* out);

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        // The first 8 bytes are packed into one word and Data4 into another; the second is
        // multiplied by a fixed constant before the two are combined, to spread its bits.
        std::uint64_t a = (std::uint64_t(g.Data1) << 32) | (std::uint64_t(g.Data2) << 16) | g.Data3;
        std::uint64_t b = 0;
        for (int i = 0; i < 8; ++i) b = (b << 8) | g.Data4[i];
        return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};

// Interface identifiers: COM_INTERFACE_ID(IFoo, "{...}") after the declaration of
// IFoo lets __uuidof(IFoo) / IID_PPV_ARGS work.
template <class T>
struct InterfaceId;  // specialised per interface

// Must come after the declaration of Interface and at namespace scope, because it specialises
// InterfaceId there. It also defines an IID_ constant under the interface's name.
#define COM_INTERFACE_ID(Interface, guidString)                                     \
    template <>                                                                       \
    struct InterfaceId<Interface> {                                                   \
        static constexpr GUID value = MakeGuid(guidString);                          \
    };                                                                                \
    inline constexpr GUID IID_##Interface = InterfaceId<Interface>::value

// The type is stripped of const and reference, so a reference or a const interface finds the same
// specialisation.
#define __uuidof(T) (InterfaceId<std::remove_cvref_t<T>>::value)
// The interface type comes from dereferencing pp twice, so pp must be a pointer to an interface
// pointer; it expands to two arguments, the IID and the void** slot.
#define IID_PPV_ARGS(pp) \
    InterfaceId<std::remove_cvref_t<decltype(**(pp))>>::value, reinterpret_cast<void**>(pp)
