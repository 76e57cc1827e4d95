// Block conversions between float samples and integer ones, shared by the storage
// writer and the file encoders. Integers of `bits` (8, 16 or 24) hold
// x · 2^(bits−1), rounded half to even and clipped to [−2^(bits−1), 2^(bits−1) − 1],
// so a stored value v reads back as v / 2^(bits−1) and audio that arrived as such
// integers comes out unchanged. NaN becomes 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/engine/SampleRounding.h"

namespace sonorith {

// What an infinite sample becomes.
enum class Infinity { Zero, Clip };

// Integers as little-endian bytes of width bits/8; 8-bit ones unsigned (offset 128)
// where `unsigned8`, else signed. `decoded` (may be null) gets the values the
// integers read back as.
void FloatsToPcm(const float* in, std::size_t count, int bits, Infinity infinity, bool unsigned8,
                 unsigned char* out, float* decoded);
void FloatsToIntegers(const float* in, std::size_t count, int bits, Infinity infinity, std::int32_t* out);
// Float samples with every non-finite one made 0.
void FiniteFloats(const float* in, std::size_t count, float* out);
// 32-bit integers: x · 2^31 rounded half to even and clipped, NaN 0; and back (v / 2^31,
// to the nearest float).
void FloatsToInt32(const float* in, std::size_t count, std::int32_t* out);
void Int32ToFloats(const std::int32_t* in, std::size_t count, float* out);
// 16-bit integers as the floats they read back as (v / 32768).
void Pcm16ToFloats(const std::int16_t* in, std::size_t count, float* out);
// Folds interleaved 16-bit frames into per-channel minima and maxima.
void MinMaxPcm16(const std::int16_t* frames, std::size_t count, int channels, std::int16_t* mn, std::int16_t* mx);
// The same for float frames; a NaN is passed over.
void MinMaxFloats(const float* frames, std::size_t count, int channels, float* mn, float* mx);
// FiniteFloats over `count` frames and MinMaxFloats over what it gives, in one pass.
void FiniteFloatsMinMax(const float* in, std::size_t count, int channels, float* out, float* mn, float* mx);

}  // namespace sonorith
