// The two host classes an effect chain may hold besides the engine's own effects: the
// VST plug-in bridge and the engine's wrapper around a DirectX plug-in filter. Chain
// files, presets and projects store only the host's class and its saved state.
#pragma once

#include "common/engine/Transform.h"
#include "common/engine/VstHost.h"
#include "platform/com/Com.h"

// The saved state of the VST host (CLSID_VSTTransform, VstHost.h) begins with the
// plug-in library's path: kVstStatePathBytes of text, NUL-padded; loading a state loads
// that library when the object holds none yet.
inline constexpr unsigned kVstStatePathBytes = 260;

// The engine's host of a DirectX plug-in filter (CLSID_DirectXTransformHost) answers
// IAudioTransform and ITransformChainItem. Its saved state begins with the 16 bytes of
// the wrapped filter's class, followed by the filter's own data.
struct ITransformChainItem : IUnknown {
    virtual HRESULT SetFilter(IUnknown* filter, REFCLSID filterClass) = 0;
};
COM_INTERFACE_ID(ITransformChainItem, "{6F3A2D15-8C4B-4E27-9A61-0D5B7E3C9F42}");

inline constexpr CLSID CLSID_DirectXTransformHost = MakeGuid("{4B7E1C93-2F6D-4A85-B0C8-9E3D5A71F264}");
