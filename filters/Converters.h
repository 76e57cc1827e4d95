// Sample conversion between the filters' PCM buffers and the engine's floats. The width
// is chosen by bits per sample: 25 and more 32-bit, 17–24 24-bit (three bytes), 8 and
// less 8-bit unsigned, anything else 16-bit. Little-endian; counts are samples
// (frames × channels). The scale is the engine's, 2^(bits − 1) for every width: float to
// PCM rounds half to even and clips, so integer audio crosses a graph unchanged.
#pragma once

#include <cstddef>

#include "filters/Export.h"
#include "platform/win/ComTypes.h"

// Bytes of one sample of that width.
int PcmBytes(int bitsPerSample);

FILTRANE_API void PcmToFloat(int bitsPerSample, const BYTE* source, float* target, std::size_t samples);
FILTRANE_API void FloatToPcm(int bitsPerSample, const float* source, BYTE* target, std::size_t samples);
