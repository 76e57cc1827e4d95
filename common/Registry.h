// CRegistry: one open registry key, for values that live outside the application
// profile (engine component lists, the shared "Software\Brimwick\Common" settings,
// plug-in lists, presets stored as binary streams, system keys).
#pragma once

#include <string>
#include <vector>

#include "platform/com/Stream.h"
#include "platform/win/Registry.h"

class CRegistry {
public:
    CRegistry() = default;
    virtual ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Opens the key, creating it when missing (as far as the rights allow). Returns the
    // Windows status: 0 on success.
    LONG Open(HKEY root, std::string subkey, bool readOnly);
    void Close();
    bool IsOpen() const { return m_hKey != nullptr; }
    HKEY GetHandle() const { return m_hKey; }

    // The text when it is REG_SZ and fits 510 bytes (254 characters and the terminator);
    // else the default. Cut at the first NUL.
    std::string GetString(std::string name, std::string defaultValue) const;
    void SetString(std::string name, std::string text);
    // Four raw bytes; the type is not checked.
    DWORD GetDword(std::string name, DWORD defaultValue) const;
    void SetDword(std::string name, DWORD value);
    LONG GetBinary(std::string name, void* buffer, DWORD size) const;
    LONG SetBinary(std::string name, const void* data, DWORD size);
    // Stores the whole stream as one REG_BINARY value; −1 when memory runs out.
    LONG SetBinaryFromStream(IStream* input, std::string name);
    LONG GetBinaryToStream(std::string name, IStream* output) const;
    bool ValueExists(std::string name) const;
    DWORD GetValueType(std::string name) const;
    void DeleteValue(std::string name);
    // Removes the subkey with everything below it.
    bool DeleteKey(std::string subkey);
    void EnumKeys(std::vector<std::string>& names) const;
    void EnumValueNames(std::vector<std::string>& names) const;
    // Lists the REG_SZ values, names and texts in step. Stops at the first value that
    // cannot be read into the 512-byte buffer: the values behind it are not listed.
    void EnumStringValues(std::vector<std::string>& data, std::vector<std::string>& names) const;

private:
    HKEY m_hKey = nullptr;
};
