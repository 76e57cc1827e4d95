// The effect interface. Callers hand blocks of interleaved VT_R4 frames of any length
// (0 too); parameters may change from the user-interface thread while audio runs.
#pragma once

#include "platform/com/Com.h"
#include "platform/com/PropertyPages.h"

struct IAudioTransform : IUnknown {
    // Processes a block. Either in place (out stays null) or by returning a new
    // array (any number of frames) in *out, which becomes the caller's.
    virtual HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) = 0;
    // The remaining output at the end of a stream, or null.
    virtual HRESULT Drain(SAFEARRAY** tail) = 0;
    // The CLSIDs of the effect's property pages (CoTaskMemAlloc'ed array).
    virtual HRESULT GetPages(CAUUID* pages) = 0;
    // Before every run: clears delay lines and positions.
    virtual HRESULT Reset() = 0;
    // Any number of times, also with another format.
    virtual HRESULT Init(LONG rate, SHORT channels) = 0;
    virtual HRESULT Save(IStream* stream) = 0;
    // Works on a fresh object without Init; an empty state keeps the defaults.
    virtual HRESULT Load(IStream* stream) = 0;
    // E_NOTIMPL is an allowed answer.
    virtual HRESULT GetSizeMax(ULONGLONG* size) = 0;
    // Two slots nobody calls; kept so the slots after them keep their numbers.
    virtual HRESULT Reserved11(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved12(void*) { return E_NOTIMPL; }
    // The display name; works without Init.
    virtual HRESULT GetName(BSTR* name) = 0;
    // The section that will be processed; E_NOTIMPL for effects that do not shape over it.
    virtual HRESULT SetRange(LONGLONG start, LONGLONG end) = 0;
};
COM_INTERFACE_ID(IAudioTransform, "{5BDE14C4-108D-A903-FCEE-73C6D5B17E19}");
