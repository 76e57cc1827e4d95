// The component library's exports. Registration also lists the class under the
// editor's "Export Filters", which is how the editor finds MP3; unregistration takes
// it out again.
#include <string>
#include <utility>
#include <vector>

#include "common/engine/Filters.h"
#include "mp3bridge/LameExport.h"
#include "platform/com/Factory.h"
#include "platform/win/Registry.h"

namespace encodrel {
namespace {

constexpr const char* kDescription = "CLameExport Object";
constexpr const char* kAppId = "{B7605BC6-1661-F1D6-6F49-8FD7139F6D35}";
constexpr const char* kModuleName = "libencodrel.so";

const std::vector<ComClassInfo>& Classes() {
    static const std::vector<ComClassInfo> classes = {{CLSID_LameExport, kProgId, kDescription, &CreateLameExport}};
    return classes;
}

bool SetValue(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyEx(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetStringValue(handle, name, value);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

// (key under the classes root, (value name, data)) written besides the class itself.
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> ClassesRootEntries() {
    const std::string clsid = GuidToString(CLSID_LameExport);
    const std::string independent = kVersionIndependentProgId;
    return {
        {"CLSID\\" + clsid + "\\VersionIndependentProgID", {"", independent}},
        {independent, {"", kDescription}},
        {independent + "\\CLSID", {"", clsid}},
        {independent + "\\CurVer", {"", kProgId}},
        {std::string("AppID\\") + kAppId, {"", "Encodrel"}},
        {std::string("AppID\\") + kModuleName, {"AppID", kAppId}},
    };
}

HRESULT RegisterExtras() {
    for (const auto& [key, value] : ClassesRootEntries())
        if (!SetValue(HKEY_CLASSES_ROOT, key, value.first, value.second)) return SELFREG_E_CLASS;
    return SetValue(HKEY_LOCAL_MACHINE, kExportFiltersKey, kVersionIndependentProgId, GuidToString(CLSID_LameExport))
               ? S_OK
               : SELFREG_E_CLASS;
}

HRESULT UnregisterExtras() {
    HRESULT hr = S_OK;
    for (const std::string& key : {std::string(kVersionIndependentProgId), std::string("AppID\\") + kAppId,
                                   std::string("AppID\\") + kModuleName}) {
        const LONG rc = SHDeleteKey(HKEY_CLASSES_ROOT, key);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
    }
    HKEY list = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kExportFiltersKey, 0, KEY_ALL_ACCESS, &list) == ERROR_SUCCESS) {
        const LONG rc = RegDeleteValue(list, kVersionIndependentProgId);
        RegCloseKey(list);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
    }
    return hr;
}

}  // namespace
}  // namespace encodrel

COM_LIBRARY_EXPORTS(encodrel::Classes, &encodrel::RegisterExtras, &encodrel::UnregisterExtras)
