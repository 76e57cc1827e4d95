// 16-bit samples to floats as the editor reads them everywhere: x / 32767, not clamped
// (−32768 gives a little below −1).
#pragma once

#include <cstdint>

// The quotient in double rounds to the same float as in extended precision for every
// 16-bit value (a test checks all of them), and vectorises.
inline void ConvertInt16ToFloat(float* destination, int count, const std::int16_t* source) {
    for (int i = 0; i < count; ++i) destination[i] = float(double(source[i]) / 32767.0);
}
