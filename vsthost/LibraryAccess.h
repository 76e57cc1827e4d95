// Which VST libraries this program may load from a path it was handed.
#pragma once

#include <string>
#include <vector>

#include "platform/win/ComTypes.h"
#include "vsthost/Export.h"

namespace plugwell {

// Registry keys under HKEY_CURRENT_USER (the folders also under HKEY_LOCAL_MACHINE).
std::string VstFoldersKey();
std::string VstListKey();      // the scanned list: product key + "\Plug Ins\VST"
PLUGWELL_TEST_API std::string BadPluginsKey();

// The user's VST folders, or the machine's when the user has none.
std::vector<std::string> ConfiguredVstFolders();
// S_OK when `path` may be loaded; E_ACCESSDENIED when it lies outside the VST folders,
// the installation folder and the scanned list (and the user did not agree to it in
// this run); E_FAIL for a library on the bad list or a path that does not exist.
HRESULT CheckVstLibrary(const std::string& path);

}  // namespace plugwell
