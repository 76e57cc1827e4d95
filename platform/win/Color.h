// Colours on the hue, luminance and saturation scale of 0 to 240 (the one the system's
// colour dialogs and stored track colours use), and back. RGB values are 0x00BBGGRR.
#pragma once

#include "platform/win/ComTypes.h"

namespace win {
DWORD ColorHLSToRGB(WORD hue, WORD luminance, WORD saturation);
void ColorRGBToHLS(DWORD rgb, WORD* hue, WORD* luminance, WORD* saturation);
}  // namespace win
