/*
 * Builds the engine's table of filter classes and maintains the machine-wide import and export
 * filter lists in the registry. Each table entry pairs a kind from ImportKinds or ExportKinds with
 * a creator instantiated for that kind's index. The table is built once, imports before exports.
 * Registration, unregistration and static registration all walk that table. ListEntries assigns
 * each entry to a list by comparing its index with the import count.
 */
#include "sonorith/filters/FilterClasses.h"

#include <utility>

#include "common/engine/Filters.h"
#include "platform/win/Registry.h"
#include "sonorith/filters/ExportFilter.h"
#include "sonorith/filters/ImportFilter.h"

namespace sonorith {
namespace {

using filters::ExportKinds;
using filters::ImportKinds;

template <std::size_t I>
HRESULT CreateImport(REFIID iid, void** out) {
    std::size_t n = 0;
    const filters::ImportKind* kinds = ImportKinds(&n);
    return I < n ? filters::CreateImportFilter(kinds[I], iid, out) : CLASS_E_CLASSNOTAVAILABLE;
}

template <std::size_t I>
HRESULT CreateExport(REFIID iid, void** out) {
    std::size_t n = 0;
    const filters::ExportKind* kinds = ExportKinds(&n);
    return I < n ? filters::CreateExportFilter(kinds[I], iid, out) : CLASS_E_CLASSNOTAVAILABLE;
}

// Five creators per direction; Build registers only as many kinds as both this array and the kind
// list hold.
constexpr ComCreator kImportCreators[] = {&CreateImport<0>, &CreateImport<1>, &CreateImport<2>, &CreateImport<3>,
                                          &CreateImport<4>};
constexpr ComCreator kExportCreators[] = {&CreateExport<0>, &CreateExport<1>, &CreateExport<2>, &CreateExport<3>,
                                          &CreateExport<4>};

std::vector<ComClassInfo> Build() {
    std::vector<ComClassInfo> out;
    std::size_t n = 0;
    const filters::ImportKind* imports = ImportKinds(&n);
    for (std::size_t i = 0; i < n && i < std::size(kImportCreators); ++i)
        out.push_back({imports[i].clsid, imports[i].progId, imports[i].description, kImportCreators[i]});
    const filters::ExportKind* exports = ExportKinds(&n);
    for (std::size_t i = 0; i < n && i < std::size(kExportCreators); ++i)
        out.push_back({exports[i].clsid, exports[i].progId, exports[i].description, kExportCreators[i]});
    return out;
}

// (list key, progId, clsid) of every filter, imports first.
std::vector<std::pair<const char*, const ComClassInfo*>> ListEntries() {
    std::vector<std::pair<const char*, const ComClassInfo*>> out;
    std::size_t imports = 0;
    ImportKinds(&imports);
    // Relies on the table listing imports first: any index below the import count is an import
    // filter.
    const auto& classes = FiltersClasses();
    for (std::size_t i = 0; i < classes.size(); ++i)
        out.emplace_back(i < imports ? kImportFiltersKey : kExportFiltersKey, &classes[i]);
    return out;
}

}  // namespace

const std::vector<ComClassInfo>& FiltersClasses() {
    // Built on the first call and kept for the life of the process, so the ComClassInfo pointers
    // handed out by ListEntries stay valid.
    static const std::vector<ComClassInfo> classes = Build();
    return classes;
}

HRESULT RegisterFiltersLists() {
    for (const auto& [list, info] : ListEntries()) {
        HKEY key = nullptr;
        // Creates the list key if it is missing. The first failure stops the loop, and values
        // already written stay in place.
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, list, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                           nullptr) != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        LONG rc = RegSetStringValue(key, info->progId, GuidToString(info->clsid));
        // The key is closed before the result is checked, so a failed write does not leave it
        // open.
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterFiltersLists() {
    HRESULT hr = S_OK;
    for (const auto& [list, info] : ListEntries()) {
        HKEY key = nullptr;
        // A list key that cannot be opened is skipped as having nothing to remove.
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, list, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
        LONG rc = RegDeleteValue(key, info->progId);
        RegCloseKey(key);
        // A value that is already gone is not an error. Any other failure is remembered while the
        // remaining values are still removed.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
    }
    return hr;
}

void RegisterFiltersStaticClasses() {
    for (const ComClassInfo& c : FiltersClasses()) RegisterStaticClass(c.clsid, c.creator);
}

}  // namespace sonorith

// Into the engine's class table and its DllRegisterServer.
#include "sonorith/ClassTable.h"
SONORITH_CLASS_LIST(Filters, sonorith::FiltersClasses);
SONORITH_REGISTRY_HOOK(Filters, sonorith::RegisterFiltersLists, sonorith::UnregisterFiltersLists);
