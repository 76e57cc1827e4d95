// One open key of the machine hive, just what the registration needs: open (creating
// it when missing) and write one string.
#pragma once

#include <string>

#include "platform/win/Registry.h"

class CRegistry {
public:
    CRegistry() = default;
    ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // The Windows status: ERROR_SUCCESS, or why the key could not be opened (without
    // the rights to the machine hive: ERROR_ACCESS_DENIED).
    LONG Open(const std::string& subkey, bool readOnly);
    LONG SetString(const std::string& name, const std::string& text);

private:
    HKEY key_ = nullptr;
};
