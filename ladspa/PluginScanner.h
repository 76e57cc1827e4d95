// The DirectX plug-in scanner on Linux: lists the LADSPA plug-ins of the LADSPA folders
// under the user's key + "\DirectX" (a subkey per maker, display name → class
// identifier) and gives each a class entry of the user's that names this library as its
// server. Libraries are read by the helper program ladspa-scan, one child per library
// with a time limit: one that crashes, hangs or is no LADSPA library is left out (and
// remembered until it changes), and the scan goes on.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/engine/Services.h"
#include "ladspa/Export.h"
#include "platform/com/Com.h"

namespace ladspahost {

class LADSPAHOST_API CDirectXPluginScanner : public ComObject<CDirectXPluginScanner, IDirectXPluginScanner> {
public:
    HRESULT Scan(BSTR key, void* window, IPluginScanProgress* progress) override;

    // LADSPA_PATH's folders, else the system's LADSPA folders and ~/.ladspa.
    static std::vector<std::string> Folders();
    // The helper program: beside the editor (…/bin), found from this library's place.
    static std::string HelperPath();
    // The work behind Scan, with the folders and the probe's limit given.
    static HRESULT ScanFolders(const std::string& key, const std::vector<std::string>& folders,
                               const std::string& helper, std::chrono::milliseconds limit,
                               IPluginScanProgress* progress = nullptr);
};

// The bad list of the LADSPA scan (below the user's product key).
std::string BadLadspaLibrariesKey();

}  // namespace ladspahost
