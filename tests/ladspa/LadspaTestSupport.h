// What the LADSPA tests share: the test plug-ins, a scan of them into the user's
// plug-in tree, the class identifiers the scan gives them, and the filter library and
// engine classes registered as the setup does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/engine/ProductKey.h"
#include "ladspa/LadspaPlugin.h"
#include "ladspa/PluginScanner.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/dshow/DShowTestSupport.h"

namespace ladspatest {

using namespace std::chrono_literals;

inline std::string Plugin(const std::string& variant) {
    std::string path = LADSPATEST_DIR;
    path += "/ladspatest-";
    path += variant;
    return path + ".so";
}

inline const std::string kPlugInsKey = std::string(kProductKey) + "\\Plug Ins";
inline const std::string kMakerKey = kPlugInsKey + "\\DirectX\\Sonavelle Test";
inline const CLSID kGainClass = ladspahost::ClassIdOf(4201, "sv_gain");
inline const CLSID kDelayClass = ladspahost::ClassIdOf(4202, "sv_delay");
constexpr unsigned kDelayFrames = 64;  // the delay test plug-in's latency

inline std::string UserClassKey(const CLSID& clsid) { return "Software\\Classes\\CLSID\\" + GuidToString(clsid); }

// A private folder of copies of the test plug-ins, scanned into the user's tree.
class LadspaTest : public ::testing::Test {
protected:
    void SetUp() override {
        dshow_test::RegisterComponents();
        std::string base = win::GetTempPath() + "ladspatest-XXXXXX";
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        folder_ = base;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    void Put(const std::string& variant, const std::string& name) {
        std::filesystem::copy_file(Plugin(variant), folder_ + "/" + name);
    }
    HRESULT Scan(std::chrono::milliseconds limit = 10s) {
        return ladspahost::CDirectXPluginScanner::ScanFolders(kPlugInsKey, {folder_},
                                                             ladspahost::CDirectXPluginScanner::HelperPath(), limit);
    }
    // The two good plug-ins, scanned.
    void ScanGoodPlugins() {
        Put("gain", "gain.so");
        Put("latency", "latency.so");
        ASSERT_EQ(Scan(), S_OK);
    }

    std::string folder_;
};

inline CComPtr<IBaseFilter> CreateFilter(const CLSID& clsid) {
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(filter.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER), S_OK) << GuidToString(clsid);
    return filter;
}

inline float Parameter(IUnknown* object, LONG index) {
    float value = -1;
    EXPECT_EQ(CComQIPtr<IEffectParameters>(object)->GetParameter(index, &value), S_OK);
    return value;
}

}  // namespace ladspatest
