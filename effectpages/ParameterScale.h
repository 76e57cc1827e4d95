// How the generic page shows a parameter: fader positions along its scale, and the
// number in its field (German decimal comma; a point is read as well).
#pragma once

#include <string>

#include "effectpages/Export.h"
#include "platform/win/ComTypes.h"
#include "sonorith/effects/EffectBase.h"

namespace effectpages {

using sonorith::effects::ParamInfo;

// The fader runs from 0 to FaderSteps: one position per step where the table gives
// steps (at most kMaxFaderSteps), else kMaxFaderSteps; an integer's values one by one.
constexpr LONG kMaxFaderSteps = 2000;
EFFECTPAGES_API LONG FaderSteps(const ParamInfo& info);
// Linear and dB scales are even in the value, a log scale in its logarithm.
EFFECTPAGES_API LONG FaderPosition(const ParamInfo& info, float value);
EFFECTPAGES_API float ValueAtPosition(const ParamInfo& info, LONG position);

// The value with as many decimals as its step shows, tenths for decibels without a step,
// fewer for larger values otherwise (German decimal comma).
EFFECTPAGES_API std::string FormatValue(const ParamInfo& info, float value);
// A number as the user types it ("-6,5", "12.25", " 3 "); false for anything else.
EFFECTPAGES_API bool ParseValue(const std::string& text, float* value);

}  // namespace effectpages
