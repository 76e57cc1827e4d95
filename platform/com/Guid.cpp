/*
 * Makes random GUIDs and converts between GUIDs and their braced upper-case text form. NewGuid
 * lays random bytes out as a random UUID, CoCreateGuid wraps it, and StringFromGUID2 and
 * CLSIDFromString carry the text across UTF-16 buffers, the latter leaving the parsing to
 * ParseGuid.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/win/ComTypes.h"

std::string GuidToString(const GUID& g) {
    // 38 characters of the braced form plus the terminator that snprintf writes.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(text, 38);
}

std::u16string GuidToU16String(const GUID& g) {
    std::string text = GuidToString(g);
    return std::u16string(text.begin(), text.end());
}

namespace {
void FillRandom(std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // getrandom may return fewer bytes than asked or fail with EINTR, so the loop asks again
        // for the rest; any other error leaves the loop for the fallback below.
        ssize_t got = getrandom(bytes + done, n - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (done < n) {
        // Only without getrandom (very old kernels); still unpredictable enough for ids.
        std::random_device rd;
        for (; done < n; ++done) bytes[done] = static_cast<std::uint8_t>(rd());
    }
}
}  // namespace

GUID NewGuid() {
    std::uint8_t b[16];
    FillRandom(b, sizeof b);
    GUID g;
    // Bytes go in big-endian order, so the text form shows them in the order they were drawn.
    g.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    // Forces the version nibble to 4 and, below, the top two bits of Data4[0] to binary 10, the
    // RFC 4122 layout of a random UUID.
    g.Data3 = static_cast<std::uint16_t>((((b[6] << 8) | b[7]) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

HRESULT CoCreateGuid(GUID* out) {
    if (!out) return E_POINTER;
    *out = NewGuid();
    return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
    if (!out) return E_INVALIDARG;
    *out = GUID_NULL;
    if (!text) return E_INVALIDARG;
    std::string ascii;
    for (const OLECHAR* p = text; *p; ++p) {
        // Anything longer than the braced form or outside ASCII cannot be a GUID.
        if (*p > 0x7F || ascii.size() > 38) return CO_E_CLASSSTRING;
        ascii.push_back(static_cast<char>(*p));
    }
    GUID g;
    if (!ParseGuid(ascii, g)) return CO_E_CLASSSTRING;
    *out = g;
    return S_OK;
}

int StringFromGUID2(const GUID& g, LPOLESTR buffer, int chars) {
    // The buffer needs 39 characters, 38 of text and the terminator; the result counts both, so
    // every success returns 39.
    if (!buffer || chars < 39) return 0;
    std::u16string text = GuidToU16String(g);
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}
