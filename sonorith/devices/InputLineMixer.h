// CLSID_InputLineMixer: the input line of the default recording driver's devices.
#pragma once

#include "platform/com/Com.h"
#include "sonorith/Export.h"

namespace sonorith::devices {
SONORITH_API HRESULT CreateInputLineMixer(REFIID iid, void** out);
}  // namespace sonorith::devices
