// 16-bit samples to floats on the engine's own scale: v / 32768, so that a value written
// back as 16 bits (× 32768, rounded, clamped) is the value read. −32768 gives −1.
#pragma once

#include <cstdint>

// Exact in float for every 16-bit value, and vectorises.
inline void ConvertInt16ToFloat(float* destination, int count, const std::int16_t* source) {
    for (int i = 0; i < count; ++i) destination[i] = float(source[i]) * (1.0f / 32768.0f);
}
