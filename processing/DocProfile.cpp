/*
 * Reads and writes integer and string settings. It goes through the application object's profile
 * when AfxGetApp returns one, and otherwise works directly in a per-section key under
 * HKEY_CURRENT_USER.
 */
#include "processing/DocProfile.h"

#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "platform/ui/App.h"

namespace {
// The profile's key when no application object holds it.
std::string ProfileKey(const std::string& section) { return std::string(kProductKey) + "\\" + section; }
}  // namespace

int GetDocProfileInt(const std::string& section, const std::string& entry, int defaultValue) {
    if (CWinApp* app = AfxGetApp()) return static_cast<int>(app->GetProfileInt(section, entry, defaultValue));
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, ProfileKey(section), true) != ERROR_SUCCESS || !key.ValueExists(entry))
        return defaultValue;
    // Integers pass through DWORD and back: −1 is stored as 0xFFFFFFFF and read back as −1.
    return static_cast<int>(key.GetDword(entry, static_cast<DWORD>(defaultValue)));
}

std::string GetDocProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue) {
    if (CWinApp* app = AfxGetApp()) return app->GetProfileString(section, entry, defaultValue);
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, ProfileKey(section), true) != ERROR_SUCCESS) return defaultValue;
    return key.GetString(entry, defaultValue);
}

void WriteDocProfileInt(const std::string& section, const std::string& entry, int value) {
    if (CWinApp* app = AfxGetApp()) {
        app->WriteProfileInt(section, entry, value);
        return;
    }
    CRegistry key;
    // Without an application object, a write is dropped silently when the key does not open.
    if (key.Open(HKEY_CURRENT_USER, ProfileKey(section), false) == ERROR_SUCCESS)
        key.SetDword(entry, static_cast<DWORD>(value));
}

void WriteDocProfileString(const std::string& section, const std::string& entry, const std::string& value) {
    if (CWinApp* app = AfxGetApp()) {
        app->WriteProfileString(section, entry, value);
        return;
    }
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, ProfileKey(section), false) == ERROR_SUCCESS) key.SetString(entry, value);
}
