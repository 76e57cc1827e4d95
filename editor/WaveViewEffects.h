// The wave view's effect commands: the built-in effects by command, the plug-in
// commands and the noise reduction; and the commands' groups as the menu and the effect
// browser show them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/ComTypes.h"
#include "platform/ui/Resources.h"
#include "processing/ProcessingIds.h"

class CAudioDoc;
class CWaveView;

namespace waveeffects {

enum class Group { Volume, Effects, Enhancement };

struct EffectCommand {
    UINT id;
    CLSID clsid;
    Group group;
};

// The 23 built-in effect commands in menu order (the noise reduction, 1604, is not among
// them: it runs through the document's noise profile).
const std::vector<EffectCommand>& BuiltInEffectCommands();
// The class of a built-in effect command, or null.
const CLSID* EffectClassOf(UINT id);

constexpr UINT ID_PLUGIN_FIRST = 5000;
constexpr UINT ID_PLUGIN_LAST = 5999;
constexpr UINT ID_PLUGIN_PLACEHOLDER = 32950;  // "DirectX-Liste"

// Marker commands.
constexpr UINT ID_ADD_MARKER = 32839;
constexpr UINT ID_ADD_NAMED_MARKER = 33005;
constexpr UINT ID_ADD_REGION = 32861;
constexpr UINT ID_ADD_NAMED_REGION = 33006;
constexpr UINT ID_ADD_LOOP = 33009;

// The marker commands' work (the view's counters name the defaults).
void AddMarker(CWaveView& view, bool named);
void AddRegion(CWaveView& view, bool named);
void AddLoop(CWaveView& view);
// Sampler fine tuning: cents 0 to 99 ↔ the unsigned fraction of a semitone.
std::uint32_t CentsToFraction(int cents);
int FractionToCents(std::uint32_t fraction);

// Replaces the first item 32950 (in `popup` or a submenu of it) by the document's
// plug-in items; false when the popup has none.
bool ReplacePlugInPlaceholder(MenuItem& popup, CAudioDoc& doc);

}  // namespace waveeffects
