/*
 * Decides whether a VST library at a given path may be loaded. It gathers the allowed folders from
 * the registry, taking the user's list or else the machine's, and adds the install directory. It
 * then passes them to win::CheckPluginLibrary. When that reports the path outside those folders,
 * it searches the scanned list under HKEY_CURRENT_USER, subkeys included, for an entry that
 * resolves to the same real path.
 */
#include "vsthost/LibraryAccess.h"

#include <functional>

#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "platform/win/PluginAccess.h"
#include "platform/win/Registry.h"

namespace plugwell {
namespace {

// The library path of a list entry: "path" or "path[memberId]".
std::string EntryPath(const std::string& data) {
    // A trailing bracket marks a member id, so "lib.so[3]" gives "lib.so". A trailing ']' with no
    // '[' leaves the text whole.
    if (!data.empty() && data.back() == ']') {
        std::size_t open = data.rfind('[');
        if (open != std::string::npos) return data.substr(0, open);
    }
    return data;
}

// Walks the list depth-first, comparing each entry's resolved path with `realPath`. It gives up on
// any branch nested deeper than 32 levels.
bool OnScannedList(const std::string& realPath) {
    std::function<bool(const std::string&, int)> search = [&](const std::string& key, int depth) {
        if (depth > 32) return false;
        CRegistry reg;
        // A key that cannot be opened counts as holding no match, so only that branch is skipped.
        if (reg.Open(HKEY_CURRENT_USER, key, true) != ERROR_SUCCESS) return false;
        std::vector<std::string> data, names;
        reg.EnumStringValues(data, names);
        for (const std::string& d : data)
            if (win::RealPath(EntryPath(d)) == realPath) return true;
        std::vector<std::string> subkeys;
        reg.EnumKeys(subkeys);
        for (const std::string& sub : subkeys)
            if (search(key + "\\" + sub, depth + 1)) return true;
        return false;
    };
    return search(VstListKey(), 0);
}

}  // namespace

std::string VstFoldersKey() { return std::string(kProductKey) + "\\VST Directories"; }
std::string VstListKey() { return std::string(kProductKey) + "\\Plug Ins\\VST"; }
std::string BadPluginsKey() { return std::string(kProductKey) + "\\VST Bad Plug-Ins"; }

std::vector<std::string> ConfiguredVstFolders() {
    std::vector<std::string> folders, names;
    // The vectors stay empty until a key yields values, so the machine's folders are read only
    // when the user's key is missing or empty.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        CRegistry list;
        if (list.Open(root, VstFoldersKey(), true) == ERROR_SUCCESS) list.EnumStringValues(folders, names);
        if (!folders.empty()) break;
    }
    return folders;
}

HRESULT CheckVstLibrary(const std::string& path) {
    std::vector<std::string> folders = ConfiguredVstFolders();
    std::string install = RegReadString(HKEY_LOCAL_MACHINE, kProductKey, "InstallDirectory");
    // The install directory is appended after the folders, so it is allowed even when no folders
    // are configured.
    if (!install.empty()) folders.push_back(install);
    std::string real;
    switch (win::CheckPluginLibrary(path, folders, BadPluginsKey(), &real)) {
    case win::PluginAccess::Allowed:
        return S_OK;
    case win::PluginAccess::Outside:
        // `real` is the resolved path from CheckPluginLibrary. Every outcome other than Allowed or
        // Outside, the bad list included, gives E_FAIL.
        return OnScannedList(real) ? S_OK : E_ACCESSDENIED;
    default:
        return E_FAIL;
    }
}

}  // namespace plugwell
