// One LADSPA plug-in as a transform filter of the graph: float in and out, the control
// ports as the generic page's parameters, their values as the saved state, the
// plug-in's latency taken out so the output lines up with the input.
#pragma once

#include "ladspa/Export.h"
#include "platform/com/Factory.h"

namespace ladspahost {

// A new filter for `label` of the library at `path` under the class `clsid` (which must
// be the plug-in's own), answering `iid`.
LADSPAHOST_API HRESULT CreateLadspaFilter(const std::string& path, const std::string& label, REFCLSID clsid, REFIID iid, void** out);

// The saved state: "SvLd", u16 version, u16 count, count × (u16 port index, f32 value),
// little-endian.
inline constexpr char kStateMagic[4] = {'S', 'v', 'L', 'd'};
inline constexpr std::uint16_t kStateVersion = 1;

}  // namespace ladspahost
