// CLSID_InputLineMixer: the input line of the default recording driver's devices.
#pragma once

#include "platform/com/Com.h"

namespace sonorith::devices {
HRESULT CreateInputLineMixer(REFIID iid, void** out);
}  // namespace sonorith::devices
