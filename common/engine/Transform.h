// The effect interface, as far as the engine's storage drives it (AddSource).
// Effects derive from IUnknown directly; GetPages and the rest of the effect
// interface join this declaration with the effects.
#pragma once

#include "platform/com/Com.h"

struct IAudioTransform : IUnknown {
    // Processes a block. Either in place (out stays null) or by returning a new
    // array (any number of frames) in *out, which becomes the caller's.
    virtual HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) = 0;
    // The remaining output at the end of a stream, or null.
    virtual HRESULT Drain(SAFEARRAY** tail) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Init(LONG rate, SHORT channels) = 0;
    virtual HRESULT Save(IStream* stream) = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT SetRange(LONGLONG start, LONGLONG end) = 0;
};
COM_INTERFACE_ID(IAudioTransform, "{5BDE14C4-108D-A903-FCEE-73C6D5B17E19}");
