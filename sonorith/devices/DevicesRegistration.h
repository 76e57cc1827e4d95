// The device classes of the engine and their driver lists in the registry, for the
// library's exports to take in.
#pragma once

#include <vector>

#include "platform/com/Factory.h"
#include "sonorith/Export.h"

namespace sonorith {
// The drivers (default, duplex, null, WAV file) and the input line mixer.
const std::vector<ComClassInfo>& DevicesClasses();
// Writes the drivers into the machine hive's "Software\Brimwick\Sonavelle Ferrow
// Edition 6\Audio Output Drivers" and "…\Audio Input Drivers" (value data = the class
// identifier string), in the order the device dialog lists them.
SONORITH_TEST_API HRESULT RegisterDevicesLists();
// Removes those values again; other drivers' values stay.
HRESULT UnregisterDevicesLists();
// RegisterStaticClass for every class of DevicesClasses (programs and tests that link
// the engine).
SONORITH_TEST_API void RegisterDevicesStaticClasses();
}  // namespace sonorith
