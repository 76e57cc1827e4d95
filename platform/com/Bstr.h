// BSTR: length-prefixed UTF-16 strings, as on Windows. The prefix holds the byte
// length; the text is NUL-terminated and may contain NULs. Everything else in the
// project speaks UTF-8 (std::string); convert at the COM boundary with the helpers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/win/ComTypes.h"
#include "platform/win/Text.h"

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);                 // null → null
BSTR SysAllocStringLen(const OLECHAR* text, UINT chars);  // text may be null: zero-filled
BSTR SysAllocStringByteLen(const char* data, UINT bytes);
int SysReAllocString(BSTR* target, const OLECHAR* text);
void SysFreeString(BSTR text);                            // null is fine
UINT SysStringLen(BSTR text);                             // null → 0
UINT SysStringByteLen(BSTR text);

// Text as a BSTR; ill-formed UTF-8 becomes U+FFFD (a path goes as PathBstr).
BSTR SysAllocStringUtf8(std::string_view utf8);
// Fills a BSTR out parameter: E_POINTER without one, E_OUTOFMEMORY when the copy failed.
inline HRESULT ReturnBstr(std::string_view utf8, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(utf8);
    return *out ? S_OK : E_OUTOFMEMORY;
}
// Null → ""; the bytes a path's BSTR escaped come back (win::Utf16ToUtf8).
std::string BstrToUtf8(BSTR text);

// Owns one BSTR (ATL's CComBSTR). The raw string is the public member `m_str`.
class CComBSTR {
public:
    CComBSTR() noexcept = default;
    CComBSTR(std::nullptr_t) noexcept {}
    explicit CComBSTR(const OLECHAR* text) : m_str(SysAllocString(text)) {}
    CComBSTR(std::u16string_view text) : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    CComBSTR(std::string_view utf8) : m_str(SysAllocStringUtf8(utf8)) {}
    CComBSTR(const char* utf8) : m_str(utf8 ? SysAllocStringUtf8(utf8) : nullptr) {}
    CComBSTR(const std::string& utf8) : m_str(SysAllocStringUtf8(utf8)) {}
    CComBSTR(const CComBSTR& o) : m_str(o.Copy()) {}
    CComBSTR(CComBSTR&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& o) {
        if (this != &o) { BSTR c = o.Copy(); SysFreeString(m_str); m_str = c; }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& o) noexcept {
        if (this != std::addressof(o)) { SysFreeString(m_str); m_str = o.m_str; o.m_str = nullptr; }
        return *this;
    }

    UINT Length() const { return SysStringLen(m_str); }
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
    HRESULT CopyTo(BSTR* out) const {
        if (!out) return E_POINTER;
        *out = Copy();
        return (m_str && !*out) ? E_OUTOFMEMORY : S_OK;
    }
    void Attach(BSTR s) { SysFreeString(m_str); m_str = s; }
    [[nodiscard]] BSTR Detach() { BSTR s = m_str; m_str = nullptr; return s; }
    void Empty() { SysFreeString(m_str); m_str = nullptr; }
    BSTR* operator&() { return &m_str; }  // for out-parameters; must be empty
    operator BSTR() const { return m_str; }
    std::string ToUtf8() const { return BstrToUtf8(m_str); }
    std::u16string_view View() const { return {m_str ? m_str : u"", Length()}; }
    bool operator!() const { return m_str == nullptr; }

    BSTR m_str = nullptr;
};

// A path as a BSTR that keeps its bytes, though they need not be UTF-8.
inline CComBSTR PathBstr(std::string_view path) { return CComBSTR(std::u16string_view(win::Utf8ToUtf16RoundTrip(path))); }
