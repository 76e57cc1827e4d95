// The engine as a component library: what its registration writes, and a class loaded
// through the registry. This program links libsonorith.so itself, where the white-box
// engine tests link the engine's objects.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "platform/com/Factory.h"

namespace {

TEST(Registration, RegistersEveryClassWithTheLibrarysPath) {
    SonorithRegisterStaticClasses();
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(RTLD_DEFAULT, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    for (const CLSID& clsid : {CLSID_EditableWave, CLSID_WaveStorage, CLSID_SilenceSource, CLSID_Marker,
                               CLSID_RegionMarker, CLSID_SamplerLoop}) {
        const std::string path = GetInprocServerPath(clsid);
        EXPECT_NE(path.find("libsonorith.so"), std::string::npos) << GuidToString(clsid);
    }
    // Found through the registry once the in-process table no longer has it.
    UnregisterStaticClass(CLSID_Marker);
    CComPtr<IBaseAnchor> m;
    EXPECT_EQ(m.CoCreateInstance(CLSID_Marker), S_OK);
    RegisterStaticClass(CLSID_Marker, nullptr);
    SonorithRegisterStaticClasses();
}

}  // namespace
