// The filter library (libfiltrane.so): filters that connect the engine's audio objects
// with filter graphs. Its users create the filters by class identifier.
#pragma once

#include "platform/dshow/DShow.h"

inline constexpr CLSID CLSID_SonorithSourceFilter = MakeGuid("{E83C9B69-19B8-4CC4-9C8E-58276425D10F}");
inline constexpr CLSID CLSID_SonorithRenderFilter = MakeGuid("{1069D663-6E66-4C53-B161-EFA2A95E5A0E}");
inline constexpr CLSID CLSID_FileRenderFilter = MakeGuid("{AF4433DA-D72C-40A1-9F84-400A05333B70}");
inline constexpr CLSID CLSID_AudioTransformWrapper = MakeGuid("{26668856-5D29-4A93-B068-B8B32668CB9C}");
inline constexpr CLSID CLSID_QueuedSourceFilter = MakeGuid("{64190C99-6479-4733-9F1A-BBB6303A1062}");
inline constexpr CLSID CLSID_QueuedRenderFilter = MakeGuid("{4CED3FA8-F957-47D0-B8F6-64F67A0444A9}");

// Plays [start, end) of an engine wave (IWaveData), looping when asked. The position is
// the next frame to deliver; streaming starts at it (at the range start when unset).
struct ISonorithSource : IUnknown {
    virtual HRESULT SetSource(IUnknown* waveData) = 0;
    virtual HRESULT SetLoop(SHORT on) = 0;
    // End −1: the wave's length when streaming starts.
    virtual HRESULT SetRange(LONGLONG start, LONGLONG end) = 0;
    virtual HRESULT GetPosition(LONGLONG* frame) = 0;
    // Folds the frame into the range (an empty range gives its start).
    virtual HRESULT SetPosition(LONGLONG frame) = 0;
};
COM_INTERFACE_ID(ISonorithSource, "{91575766-6CEB-4E76-A0E6-2245B5151045}");

// Hands the graph's audio to an engine sink (IWaveSink) as float blocks. Channels whose
// mask bit is clear are taken from the source (IWaveData) at the same frames instead.
struct ISonorithRenderer : IUnknown {
    virtual HRESULT SetSink(IUnknown* sink) = 0;
    // Also sets the mask back to all channels.
    virtual HRESULT Init(IUnknown* source, LONGLONG start, LONGLONG end, LONG loop) = 0;
    virtual HRESULT SetChannelMask(LONG mask) = 0;
    virtual HRESULT GetBitsPerSample(SHORT* bits) = 0;
    virtual HRESULT GetAvgBytesPerSec(LONG* bytes) = 0;
    virtual HRESULT GetSampleRate(LONG* rate) = 0;
    virtual HRESULT GetChannels(SHORT* channels) = 0;
};
COM_INTERFACE_ID(ISonorithRenderer, "{1AD859F2-6F1B-4AB9-A8F2-1C0321B90ACF}");

// Runs an engine effect (IAudioTransform) on every sample, draining its tail at the end.
struct IAudioTransformWrapper : IUnknown {
    virtual HRESULT SetTransform(IUnknown* transform) = 0;
};
COM_INTERFACE_ID(IAudioTransformWrapper, "{B425A38C-E8CE-451F-B647-9DA2E2938DD0}");

// Writes the bare bytes of every sample into a file, replaced at each start.
struct IFileRenderer : IUnknown {
    virtual HRESULT SetFileName(LPCOLESTR path) = 0;
};
COM_INTERFACE_ID(IFileRenderer, "{CA9781C9-B1CA-4A5D-9727-16DA3B792D8B}");

// Plays the float blocks a caller pushes while the graph runs.
struct IQueuedSource : IUnknown {
    virtual HRESULT SetFormat(LONG sampleRate, SHORT channels) = 0;
    // Queues the VT_R4 samples and returns once the streaming thread has taken them
    // all; E_ABORT when the graph stops first.
    virtual HRESULT AddData(SAFEARRAY* samples) = 0;
    // The stream ends once what is queued has been delivered.
    virtual HRESULT EndOfStream() = 0;
};
COM_INTERFACE_ID(IQueuedSource, "{FED1ABFC-2E5D-450D-BB3A-AEAB47E3AFF9}");

// Collects a graph's audio as floats for a caller to take.
struct IQueuedRenderer : IUnknown {
    // With a block size: a whole block, waiting up to 200 ms for it, else nothing; after
    // the end of the stream the rest, which may be shorter. Without one: all queued.
    virtual HRESULT GetSamples(SAFEARRAY** samples) = 0;
    // Frames; negative means everything available.
    virtual HRESULT SetBlockSize(LONG frames) = 0;
};
COM_INTERFACE_ID(IQueuedRenderer, "{69DC5BA9-413B-4962-B895-45364636A6CE}");
