/*
 * Allocates, measures and frees BSTRs as single malloc blocks laid out as described below, all
 * through AllocBytes and BlockOf, and converts between them and UTF-8 through the win text
 * helpers. A BSTR handed out points past the length, so freeing or measuring steps back kPrefix
 * bytes first.
 */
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
    // With a 2-byte OLECHAR the block is kPrefix + bytes + 2, e.g. 10 bytes of text take 16; the
    // check above keeps that total and the 32-bit length from wrapping, and an oversized request
    // gives null like a failed malloc.
    auto* block = static_cast<std::uint8_t*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    // A null source gives a zero-filled string of the requested length: SysAllocStringLen(nullptr,
    // 3) yields three NUL characters and a byte length of 6.
    if (data) {
        std::memcpy(block + kPrefix, data, bytes);
    } else {
        std::memset(block + kPrefix, 0, bytes);
    }
    std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kPrefix);
}

std::uint8_t* BlockOf(BSTR text) { return reinterpret_cast<std::uint8_t*>(text) - kPrefix; }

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

// A null text frees the old string, leaves *target null and still returns TRUE; only a failed copy
// of real text keeps the old string.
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

// An odd byte length from SysAllocStringByteLen rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR SysAllocStringUtf8(std::string_view utf8) {
    std::u16string text = win::Utf8ToUtf16Replacing(utf8);
    return AllocBytes(text.data(), text.size() * sizeof(OLECHAR));
}

std::string BstrToUtf8(BSTR text) {
    if (!text) return {};
    return win::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}
