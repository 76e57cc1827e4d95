// Holding an engine task while the program asks the user whether to stop it: its work
// waits before its next block, and before it completes its target, until it is let go
// or stopped.
#pragma once

#include "platform/com/Com.h"

struct ITaskHold : IUnknown {
    // VARIANT_TRUE holds, VARIANT_FALSE lets go; a stop ends a hold.
    virtual HRESULT Hold(VARIANT_BOOL held) = 0;
};
COM_INTERFACE_ID(ITaskHold, "{5D0B2A71-93C4-4E8F-B6A2-1C7E94D3F058}");
