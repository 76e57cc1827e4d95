// The component library's exports. Registration also lists the class under the
// editor's "Export Filters", which is how the editor finds MP3; unregistration takes
// it out again.
#include <string>
#include <vector>

#include "common/engine/Filters.h"
#include "mp3bridge/LameExport.h"
#include "platform/com/Factory.h"
#include "platform/win/Registry.h"

namespace encodrel {
namespace {

// AppID under which the library's class is listed; RegisterExtras adds it and UnregisterExtras
// removes it, both through this one constant.
constexpr const char* kDescription = "CLameExport Object";
constexpr const char* kAppId = "{B7605BC6-1661-F1D6-6F49-8FD7139F6D35}";

// Built once on first call and returned by reference; its single entry ties CLSID_LameExport to
// the CreateLameExport factory and to both ProgIDs.
const std::vector<ComClassInfo>& Classes() {
    static const std::vector<ComClassInfo> classes = {
        {CLSID_LameExport, kProgId, kDescription, &CreateLameExport, kVersionIndependentProgId, kAppId}};
    return classes;
}

const void* Anchor() { return reinterpret_cast<const void*>(&Classes); }

// Any failure maps to SELFREG_E_CLASS; the filter value is named by the version-independent ProgID
// and holds the class's GUID as a string, and the key is created when missing.
HRESULT RegisterExtras() {
    if (FAILED(ComRegisterAppId(kAppId, "Encodrel", Anchor()))) return SELFREG_E_CLASS;
    HKEY list = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kExportFiltersKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                       &list, nullptr) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    const LONG rc = RegSetStringValue(list, kVersionIndependentProgId, GuidToString(CLSID_LameExport));
    // Closed before rc is checked, so the key is released on failure too.
    RegCloseKey(list);
    return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterExtras() {
    HRESULT hr = ComUnregisterAppId(kAppId, Anchor());
    HKEY list = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kExportFiltersKey, 0, KEY_ALL_ACCESS, &list) == ERROR_SUCCESS) {
        const LONG rc = RegDeleteValue(list, kVersionIndependentProgId);
        RegCloseKey(list);
        // A value that is already gone counts as success, so unregistering twice does not fail; a
        // key that cannot be opened leaves the AppID result as it was.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
    }
    return hr;
}

}  // namespace
}  // namespace encodrel

COM_LIBRARY_EXPORTS(encodrel::Classes, &encodrel::RegisterExtras, &encodrel::UnregisterExtras)
