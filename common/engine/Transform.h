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
    // The last slot, which nobody calls either.
    virtual HRESULT Reserved15(void*, void*) { return E_NOTIMPL; }
};
COM_INTERFACE_ID(IAudioTransform, "{5BDE14C4-108D-A903-FCEE-73C6D5B17E19}");

// Answered by effects whose output runs at another pace than their input (a time
// stretch). Effects that do not answer keep time: their output is the input's, at most
// followed by a tail (a reverb's hall, an echo's repeats).
struct ITimeScale : IUnknown {
    // Output frames per input frame for the coming run.
    virtual HRESULT GetTimeRatio(double* ratio) = 0;
};
COM_INTERFACE_ID(ITimeScale, "{8C1D4E27-5A93-4F6B-B0E2-7D3A91C64F15}");

// False when the effect changes the time scale, so positions in its output are not
// those of its input.
inline bool KeepsTime(IUnknown* effect) {
    CComQIPtr<ITimeScale> scale(effect);
    double ratio = 1.0;
    return !scale || FAILED(scale->GetTimeRatio(&ratio)) || ratio == 1.0;
}

// Passes the audio through unchanged while set (the restoration tools).
struct ITransformBypass : IUnknown {
    virtual HRESULT SetBypass(VARIANT_BOOL bypass) = 0;
};
COM_INTERFACE_ID(ITransformBypass, "{B48709B2-BB77-DA57-CA76-CEB3F6E38B5D}");

// The restoration tools' amounts by index, 0 to 1.
struct ITransformParameters : IUnknown {
    virtual HRESULT GetParameter(LONG index, float* value) = 0;
    virtual HRESULT SetParameter(LONG index, float value) = 0;
};
COM_INTERFACE_ID(ITransformParameters, "{F595767F-8780-7E3F-1A77-7C617119268E}");

// Rebuilds a short damaged range of a block from its surroundings (the click removal).
struct IInterpolateRange : IUnknown {
    // After Init: frames [start, end) of the interleaved VT_R4 block, in the channels of
    // `channelMask` (bit n = channel n), in place; nothing else of the block changes.
    virtual HRESULT Interpolate(SAFEARRAY* block, LONGLONG start, LONGLONG end, LONG channelMask) = 0;
};
COM_INTERFACE_ID(IInterpolateRange, "{6E0F3B52-1C8D-4A97-B2E4-93D5A7C01F68}");

// The noise reduction's noise profile: 1025 magnitudes, bin k at k · rate / 2048 Hz, on the
// scale of a 2048-point Hamming-windowed forward transform scaled by 1/sqrt(2048) of the
// channels' mean.
struct INoiseProfile : IUnknown {
    // The effect keeps a copy; E_INVALIDARG (the old profile kept) for any other size or
    // for values that are negative, not finite or far beyond full scale.
    virtual HRESULT SetNoiseProfile(SAFEARRAY* profile) = 0;
    // A new array that becomes the caller's; S_FALSE and null while none was given.
    virtual HRESULT GetNoiseProfile(SAFEARRAY** profile) = 0;
};
COM_INTERFACE_ID(INoiseProfile, "{0A7C5E91-4B36-4F2D-8E1B-C6F290D35A47}");

// The convolution reverb's impulse response from a file of the user's; the response (and
// the file's name) travel in the saved state.
struct IImpulseResponse : IUnknown {
    // A WAV or FLAC file of one or two channels, 20 s at most; on failure the old response
    // stays. Takes effect at the next Init.
    virtual HRESULT LoadResponse(BSTR path) = 0;
    // The name of the file the effect rings with; S_FALSE and null for the built-in hall.
    virtual HRESULT GetResponseName(BSTR* name) = 0;
};
COM_INTERFACE_ID(IImpulseResponse, "{3D9B6C14-7E25-4A8F-9C03-5B1E82F4D6A9}");

// Answered by the plug-in hosts (LADSPA, VST), which listen after the stream for what the
// plug-in rings on with, up to the user's limit (common/PluginTail.h).
struct IEffectTail : IUnknown {
    // Ends a tail being gathered at once; from any thread. The next stream listens again.
    virtual HRESULT StopTail() = 0;
    // S_OK when the last stream's tail still rang at the limit and was cut there, else S_FALSE.
    virtual HRESULT IsTailCut() = 0;
};
COM_INTERFACE_ID(IEffectTail, "{8354CC9A-8FAE-4202-8CC1-235044454762}");

// What IEffectTail says of any effect; nothing for those that do not answer it.
inline bool TailWasCut(IUnknown* effect) {
    CComQIPtr<IEffectTail> tail(effect);
    return tail && tail->IsTailCut() == S_OK;
}
inline void StopTail(IUnknown* effect) {
    if (CComQIPtr<IEffectTail> tail{effect}) tail->StopTail();
}
