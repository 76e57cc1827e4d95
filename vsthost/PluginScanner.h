// Fills the registry's VST plug-in list from a folder without loading any plug-in into
// this process: each library is probed by the helper program plugwell-scan, run as a
// child with a time limit, up to four at once. Libraries that crash, hang, fail or
// answer nonsense go on the bad list and are skipped until they change.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/engine/Services.h"
#include "platform/com/Com.h"
#include "vsthost/Export.h"

namespace plugwell {

class CVSTPluginScanner : public ComObject<CVSTPluginScanner, IVSTPluginScanner> {
public:
    // Defined in the library, so a benchmark can make one with no more of the class exported.
    PLUGWELL_TEST_API CVSTPluginScanner();
    HRESULT Scan(BSTR folder, BSTR key, void* window, IPluginScanProgress* progress) override;

    // The helper program: beside the editor (…/bin), found from this library's place.
    PLUGWELL_TEST_API static std::string HelperPath();
    // Scans `folder` into key + "\VST"; the work behind Scan, with the probe's limit.
    PLUGWELL_TEST_API static HRESULT ScanFolder(const std::string& folder, const std::string& key, const std::string& helper,
                                                std::chrono::milliseconds limit, IPluginScanProgress* progress = nullptr);
};

}  // namespace plugwell
