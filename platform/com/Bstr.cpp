#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/Bstr.h"

// Layout as on Windows: a 4-byte byte length, then the text, then a NUL character.
// The BSTR points just past the length.

namespace {
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

BSTR AllocBytes(const void* data, std::size_t bytes) {
    // The length must fit the prefix together with the terminator.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(OLECHAR)) return nullptr;
    auto* block = static_cast<std::uint8_t*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    if (data) {
        std::memcpy(block + kPrefix, data, bytes);
    } else {
        std::memset(block + kPrefix, 0, bytes);
    }
    std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kPrefix);
}

std::uint8_t* BlockOf(BSTR text) { return reinterpret_cast<std::uint8_t*>(text) - kPrefix; }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    std::size_t n = std::char_traits<OLECHAR>::length(text);
    return AllocBytes(text, n * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT chars) {
    return AllocBytes(text, std::size_t(chars) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* data, UINT bytes) { return AllocBytes(data, bytes); }

int SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return FALSE;
    // Allocate before freeing: `text` may point into the old string.
    BSTR fresh = SysAllocString(text);
    if (text && !fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (text) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t length;
    std::memcpy(&length, BlockOf(text), kPrefix);
    return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace {
// With `escape`, each byte of an ill-formed part becomes the lone surrogate U+DC00 + byte
// instead of one U+FFFD for the part, which Utf16ToUtf8 turns back into the byte.
std::u16string DecodeUtf8(std::string_view utf8, bool escape) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Each maximal ill-formed subpart becomes one U+FFFD (Unicode's recommended practice).
        int need;
        char32_t c;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1; c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2; c = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3; c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.push_back(escape ? char16_t(0xDC00 + b) : char16_t(0xFFFD));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            unsigned char t = j < n ? s[j] : 0;
            if (j >= n || t < lo || t > hi) { ok = false; break; }
            c = (c << 6) | (t & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (!ok) {
            if (escape)
                for (std::size_t k = i; k < j; ++k) out.push_back(char16_t(0xDC00 + s[k]));
            else
                out.push_back(0xFFFD);
            i = j;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i = j;
    }
    return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) { return DecodeUtf8(utf8, false); }
std::u16string PathToUtf16(std::string_view path) { return DecodeUtf8(path, true); }

bool IsValidUtf8(std::string_view text) {
    // Well-formed UTF-8 never decodes to a lone surrogate: only escaped bytes do.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
    const std::u16string decoded = DecodeUtf8(text, true);
    return std::none_of(decoded.begin(), decoded.end(), [](char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

std::string ValidUtf8(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    return Utf16ToUtf8(Utf8ToUtf16(text));
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));  // a byte of a path that is no UTF-8
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // unpaired surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

BSTR SysAllocStringUtf8(std::string_view utf8) {
    std::u16string text = Utf8ToUtf16(utf8);
    return AllocBytes(text.data(), text.size() * sizeof(OLECHAR));
}

std::string BstrToUtf8(BSTR text) {
    if (!text) return {};
    return Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}
