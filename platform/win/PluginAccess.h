// The one rule for loading plug-in libraries (VST and LADSPA alike): a library loads
// when its real path lies under one of the folders its caller allows (the configured
// plug-in folders, the installation folder, the folders of the scanned list), or when
// the user agreed to that very path in this run. A library that crashed a scan sits on
// a bad list (a registry key: value name = real path, data = "size:mtime") and is
// refused whatever the folders say.
#pragma once

#include <string>
#include <vector>

namespace win {

enum class PluginAccess { Allowed, Outside, Bad, Missing };

// `realPath` gets the path with links and dots resolved ("" when it does not exist).
PluginAccess CheckPluginLibrary(const std::string& path, const std::vector<std::string>& folders,
                                const std::string& badListKey, std::string* realPath = nullptr);
// The user's Yes for a library outside the folders, for the rest of this run.
void AllowPluginLibraryForThisRun(const std::string& path);

// "size:mtime" of a file, "" when it cannot be read.
std::string PluginFileStamp(const std::string& realPath);
// The bad list under HKEY_CURRENT_USER\badListKey. The stamp on the list, or "" when
// the library is not on it.
std::string BadListStamp(const std::string& badListKey, const std::string& realPath);
void AddToBadList(const std::string& badListKey, const std::string& realPath);
void RemoveFromBadList(const std::string& badListKey, const std::string& realPath);

// The real path of a file or folder, or "" when it does not exist.
std::string RealPath(const std::string& path);
// True when `realPath` lies below the folder `realFolder` (both resolved).
bool IsBelowFolder(const std::string& realPath, const std::string& realFolder);

}  // namespace win
