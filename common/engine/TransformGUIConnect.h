// How an effect's property pages reach the effect and hear of its changes.
#pragma once

#include "common/engine/Transform.h"

struct ITransformGUIConnect : IUnknown {
    // Adds `listener` (once) to those told of program changes; always hands back the
    // effect's IAudioTransform with a reference.
    virtual HRESULT Connect(IUnknown* listener, IAudioTransform** transform) = 0;
    // S_OK also for a listener that was not connected.
    virtual HRESULT Disconnect(IUnknown* listener) = 0;
    virtual HRESULT GetFormat(LONG* rate, SHORT* channels) = 0;
};
COM_INTERFACE_ID(ITransformGUIConnect, "{3CB50D59-F8D0-BDB6-CF19-54F4E596AE4D}");
