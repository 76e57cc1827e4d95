/*
 * Wraps one registry key handle. Open creates or opens the key and stores the handle, each
 * accessor passes m_hKey straight to its API call, and Close or the destructor releases it. String
 * values are read as raw bytes and decoded from UTF-16LE to UTF-8 by TextFromRegBytes, which
 * GetString and EnumStringValues share.
 */
#include "common/Registry.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/Bstr.h"

namespace {
// A REG_SZ value larger than this makes the query fail, and GetString then returns its default.
constexpr DWORD kStringBufferBytes = 510;
constexpr DWORD kEnumNameChars = 256;
constexpr DWORD kEnumDataBytes = 512;
constexpr ULONG kStreamChunk = 256;

// REG_SZ bytes as the byte API hands them over (UTF-16LE), cut at the first NUL.
std::string TextFromRegBytes(const BYTE* data, DWORD bytes) {
    std::u16string text;
    // Reads whole 16-bit units only: for 7 bytes, three units are read and the odd byte is
    // ignored. The terminator and anything after it are dropped.
    for (DWORD i = 0; i + 1 < bytes; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return win::Utf16ToUtf8(text);
}
}  // namespace

CRegistry::~CRegistry() { Close(); }

LONG CRegistry::Open(HKEY root, std::string subkey, bool readOnly) {
    // Releases any previously opened key so that reopening does not keep the old handle.
    Close();
    DWORD disposition = 0;
    HKEY key = nullptr;
    LONG status = RegCreateKeyEx(root, subkey, 0, "", REG_OPTION_NON_VOLATILE, readOnly ? KEY_READ : KEY_ALL_ACCESS,
                                 nullptr, &key, &disposition);
    // m_hKey is set only on success, so after a failed Open, IsOpen is false.
    if (status == ERROR_SUCCESS) m_hKey = key;
    return status;
}

void CRegistry::Close() {
    if (m_hKey) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

std::string CRegistry::GetString(std::string name, std::string defaultValue) const {
    BYTE buffer[kStringBufferBytes];
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    // A failed query or a non-string type both fall back to the default.
    if (RegQueryValueEx(m_hKey, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS || type != REG_SZ)
        return defaultValue;
    return TextFromRegBytes(buffer, size);
}

void CRegistry::SetString(std::string name, std::string text) { RegSetStringValue(m_hKey, name, text); }

DWORD CRegistry::GetDword(std::string name, DWORD defaultValue) const {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueEx(m_hKey, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        return defaultValue;
    return value;
}

void CRegistry::SetDword(std::string name, DWORD value) {
    RegSetValueEx(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG CRegistry::GetBinary(std::string name, void* buffer, DWORD size) const {
    // size is a copy, so the caller learns only the status, not how many bytes were read.
    return RegQueryValueEx(m_hKey, name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
}

LONG CRegistry::SetBinary(std::string name, const void* data, DWORD size) {
    return RegSetValueEx(m_hKey, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

LONG CRegistry::SetBinaryFromStream(IStream* input, std::string name) {
    if (!input) return ERROR_INVALID_PARAMETER;
    // Grow by one chunk for as long as the stream keeps filling whole chunks.
    std::size_t capacity = kStreamChunk;
    BYTE* buffer = static_cast<BYTE*>(std::malloc(capacity));
    // −1 is this class's out-of-memory status, which PresetFailureOfRegistry maps to
    // E_OUTOFMEMORY.
    if (!buffer) return -1;
    std::size_t total = 0;
    ULONG got = 0;
    input->Read(buffer, kStreamChunk, &got);
    total += got;
    // Stops at the first read that fills less than a chunk. A 600-byte stream reads 256, 256 and
    // 88 bytes; one of exactly 512 bytes needs a third read of 0 bytes. got is reset first, so a
    // read that reports nothing ends the loop.
    while (got == kStreamChunk) {
        BYTE* grown = static_cast<BYTE*>(std::realloc(buffer, capacity + kStreamChunk));
        if (!grown) {
            std::free(buffer);
            return -1;
        }
        buffer = grown;
        capacity += kStreamChunk;
        got = 0;
        input->Read(buffer + total, kStreamChunk, &got);
        total += got;
    }
    // Stores the bytes read (total), not the allocated capacity.
    LONG status = RegSetValueEx(m_hKey, name, 0, REG_BINARY, buffer, static_cast<DWORD>(total));
    std::free(buffer);
    return status;
}

LONG CRegistry::GetBinaryToStream(std::string name, IStream* output) const {
    DWORD size = 0;
    // Queries the size with no buffer first, then reads into a buffer of that size. When output is
    // null the value is still read and only the status is returned.
    LONG status = RegQueryValueEx(m_hKey, name, nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    std::vector<BYTE> buffer(size);
    status = RegQueryValueEx(m_hKey, name, nullptr, nullptr, buffer.data(), &size);
    if (status == ERROR_SUCCESS && output) {
        ULONG written = 0;
        output->Write(buffer.data(), size, &written);
    }
    return status;
}

bool CRegistry::ValueExists(std::string name) const {
    // True for a value of any type.
    return RegQueryValueEx(m_hKey, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

DWORD CRegistry::GetValueType(std::string name) const {
    DWORD type = REG_NONE;
    // When the value is missing the query fails and type stays REG_NONE.
    RegQueryValueEx(m_hKey, name, nullptr, &type, nullptr, nullptr);
    return type;
}

void CRegistry::DeleteValue(std::string name) { RegDeleteValue(m_hKey, name); }

bool CRegistry::DeleteKey(std::string subkey) { return SHDeleteKey(m_hKey, subkey) == ERROR_SUCCESS; }

void CRegistry::EnumKeys(std::vector<std::string>& names) const {
    // Enumerates by rising index until a call fails, which also happens for a name longer than the
    // buffer. chars is reset each pass because the call overwrites it.
    for (DWORD index = 0;; ++index) {
        std::string name;
        DWORD chars = kEnumNameChars;
        if (RegEnumKeyEx(m_hKey, index, &name, &chars) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
}

void CRegistry::EnumValueNames(std::vector<std::string>& names) const {
    for (DWORD index = 0;; ++index) {
        std::string name;
        DWORD chars = kEnumNameChars;
        if (RegEnumValue(m_hKey, index, &name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
}

void CRegistry::EnumStringValues(std::vector<std::string>& data, std::vector<std::string>& names) const {
    for (DWORD index = 0;; ++index) {
        std::string name;
        DWORD chars = kEnumNameChars;
        BYTE buffer[kEnumDataBytes];
        DWORD size = sizeof buffer;
        DWORD type = REG_NONE;
        if (RegEnumValue(m_hKey, index, &name, &chars, nullptr, &type, buffer, &size) != ERROR_SUCCESS) break;
        // Non-string values are skipped, but the index still advances past them.
        if (type != REG_SZ) continue;
        names.push_back(name);
        data.push_back(TextFromRegBytes(buffer, size));
    }
}
