/*
 * Wraps one HKEY_LOCAL_MACHINE key, opened or created by Open and closed with the object.
 */
#include "codecreg/MachineKey.h"

CRegistry::~CRegistry() {
    if (key_) RegCloseKey(key_);
}

LONG CRegistry::Open(const std::string& subkey, bool readOnly) {
    DWORD disposition = 0;
    return RegCreateKeyEx(HKEY_LOCAL_MACHINE, subkey, 0, "", REG_OPTION_NON_VOLATILE,
                          readOnly ? KEY_READ : KEY_ALL_ACCESS, nullptr, &key_, &disposition);
}

LONG CRegistry::SetString(const std::string& name, const std::string& text) {
    // Returns ERROR_INVALID_HANDLE when the key is not open.
    return key_ ? RegSetStringValue(key_, name, text, REG_SZ) : ERROR_INVALID_HANDLE;
}
