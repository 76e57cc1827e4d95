/*
 * Moves keyed values to and from bytes and text: ReadBytes fetches raw bytes, ReadText decodes
 * them as little-endian UTF-16, and WriteText stores UTF-16 with a terminator.
 */
#include "multitrack/SessionValues.h"

namespace sessionvalues {

std::vector<unsigned char> ReadBytes(IKeyedValues* values, REFGUID key) {
    ULONG size = 0;
    std::vector<unsigned char> bytes;
    // A null store, any failure, a zero size or a result other than S_OK gives an empty vector,
    // which ReadText turns into "".
    if (!values || FAILED(values->GetValueSize(key, &size)) || size == 0) return bytes;
    bytes.resize(size);
    if (values->GetValue(key, bytes.data(), size) != S_OK) bytes.clear();
    return bytes;
}

std::string ReadText(IKeyedValues* values, REFGUID key) {
    const std::vector<unsigned char> bytes = ReadBytes(values, key);
    std::u16string text(bytes.size() / 2, u'\0');
    // Bytes pair up low byte first; an odd last byte is dropped, so 5 bytes give 2 characters.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (const std::size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
    return win::Utf16ToUtf8(text);
}

HRESULT WriteText(IKeyedValues* values, REFGUID key, const std::string& text) {
    if (!values) return E_POINTER;
    std::u16string wide = win::Utf8ToUtf16Replacing(text);
    wide.push_back(u'\0');
    return values->SetValue(key, wide.data(), ULONG(wide.size() * 2));
}

}  // namespace sessionvalues
