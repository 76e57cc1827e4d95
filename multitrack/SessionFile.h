// The tags of a session file (".msf"): a tree of GUID-tagged chunks and values written
// by the engine's chunk writer. Keyed values are stored under their own keys
// (common/engine/Mixer.h).
#pragma once

#include "platform/win/ComTypes.h"

namespace msf {
inline constexpr GUID kSession = MakeGuid("{42EE5C28-FF6D-4F98-A34A-FEDC4D5AE8E6}");
inline constexpr GUID kTempo = MakeGuid("{933A3132-40E1-4286-B4C2-E5BB011DD180}");
// Beats per bar and beat unit, two int32; in files written since the meter was saved.
inline constexpr GUID kMeter = MakeGuid("{31F2199F-2B87-4CAD-A0F9-AC5F22614A16}");
inline constexpr GUID kEffectList = MakeGuid("{AD521E0A-F92B-4DD3-A0B6-CF9CB20271BD}");
inline constexpr GUID kEffect = MakeGuid("{109C3832-3C9A-4986-8A6A-B386F35A4555}");
inline constexpr GUID kEffectClass = MakeGuid("{FBD6AA52-923C-4E76-855C-C76A750C01F3}");
inline constexpr GUID kEffectState = MakeGuid("{8AFFC694-84C1-4920-B71E-0364C92D89CB}");
inline constexpr GUID kMarkers = MakeGuid("{7AF61BCE-BEC4-4B67-B75A-321216559010}");
inline constexpr GUID kMarker = MakeGuid("{9121601C-EA19-4D51-86DE-229A58DD3E9B}");
inline constexpr GUID kMarkerClass = MakeGuid("{6EAF2F1D-692E-43F6-BBF2-75560CA2DB86}");
inline constexpr GUID kMarkerName = MakeGuid("{DA05D7E0-D57C-498A-A98A-E3FCBC0B4954}");
inline constexpr GUID kMarkerPosition = MakeGuid("{44BA2627-54E9-4E04-AAF1-1CF12D27FEB1}");
inline constexpr GUID kTracks = MakeGuid("{AC52C8C0-B8CC-406F-98B9-8952B81489C5}");
inline constexpr GUID kTrack = MakeGuid("{380C7246-F007-4D71-841C-2B78DDABAD87}");
inline constexpr GUID kClips = MakeGuid("{59AB8AAA-2E69-4DE7-A2D0-6A3436623D7E}");
inline constexpr GUID kClip = MakeGuid("{9EA01BF0-6055-48C5-9C44-43F53ACA9291}");
inline constexpr GUID kClipKey = MakeGuid("{D7913F7C-C5C3-4E49-843B-4187AD4CFE18}");
inline constexpr GUID kClipSourceClass = MakeGuid("{CD3C3065-EA7B-4373-A08F-5B0C07302E5C}");
inline constexpr GUID kClipStart = MakeGuid("{52EAF9D9-DA84-4665-B711-19BB2A869585}");
inline constexpr GUID kClipEnd = MakeGuid("{04B93893-BF40-4116-93D8-6D3AA7DF40CE}");
inline constexpr GUID kClipOffset = MakeGuid("{CE802F58-DED6-4C9A-A91A-AB0A3D2D5C4E}");
}  // namespace msf
