/*
 * Converts interleaved little-endian PCM samples to floats and back. WidthOf maps bits per sample
 * onto one of four storage widths. Every width uses the scale 2^(bits − 1): PcmToFloat divides by
 * it, and FloatToPcm multiplies through Quantised, which rounds half to even and clips to the
 * width. The 8-bit width is unsigned with 128 as zero, and the others are signed two's complement.
 * Callers supply buffers of samples × PcmBytes bytes and of samples floats.
 */
#include "filters/Converters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/engine/SampleRounding.h"

namespace {

enum class Width { Bits8, Bits16, Bits24, Bits32 };

Width WidthOf(int bits) {
    // Checked from the top down. For example, 20 bits gives Bits24, 12 gives Bits16, and 0 gives
    // Bits8.
    if (bits >= 25) return Width::Bits32;
    if (bits >= 17) return Width::Bits24;
    if (bits <= 8) return Width::Bits8;
    return Width::Bits16;
}

// 24-bit and 32-bit samples are both read into the top bits of an int32, so one scale serves both.
// A 24-bit value x becomes x·2^8, and dividing by 2^31 then equals x / 2^23.
constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;

// NaN becomes silence instead of an undefined conversion.
double Sane(float v) {
    // NaN is the only value that is not equal to itself.
    return v == v ? static_cast<double>(v) : 0.0;
}

// v × 2^(bits − 1), rounded half to even and clipped to the width: the engine's scale, so
// integers that arrived as v / 2^(bits − 1) leave as they came.
std::int32_t Quantised(float v, int bits) {
    // The 64-bit shift keeps bits = 32 from overflowing when it forms 2^31.
    const double scale = static_cast<double>(std::int64_t(1) << (bits - 1));
    // Clips to [−2^(bits−1), 2^(bits−1) − 1] before rounding. At 16 bits, 1.0 gives 32767 and −1.0
    // gives −32768.
    return static_cast<std::int32_t>(RoundHalfEven(std::clamp(Sane(v) * scale, -scale, scale - 1.0)));
}

}  // namespace

int PcmBytes(int bitsPerSample) {
    switch (WidthOf(bitsPerSample)) {
        case Width::Bits8: return 1;
        case Width::Bits16: return 2;
        case Width::Bits24: return 3;
        case Width::Bits32: return 4;
    }
    return 2;
}

void PcmToFloat(int bitsPerSample, const BYTE* source, float* target, std::size_t samples) {
    switch (WidthOf(bitsPerSample)) {
        case Width::Bits8:
            // Example: 0 gives −1.0, 128 gives 0, and 255 gives about 0.992.
            for (std::size_t i = 0; i < samples; ++i) target[i] = static_cast<float>((source[i] - 128) / 128.0);
            break;
        case Width::Bits16:
            for (std::size_t i = 0; i < samples; ++i) {
                // The low byte comes first, and the int16 cast makes 0xFFFF read as −1.
                const auto x = static_cast<std::int16_t>(source[2 * i] | source[2 * i + 1] << 8);
                target[i] = static_cast<float>(x / 32768.0);
            }
            break;
        case Width::Bits24:
            for (std::size_t i = 0; i < samples; ++i) {
                const BYTE* p = source + 3 * i;
                // The three bytes fill bits 8–31, so the top byte's high bit becomes the sign.
                // Bytes 00 00 80 give 0x80000000, which is −1.0.
                const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24);
                target[i] = static_cast<float>(x * kTwoPowMinus31);
            }
            break;
        case Width::Bits32:
            for (std::size_t i = 0; i < samples; ++i) {
                std::int32_t x;
                // memcpy reads the four bytes in the host's byte order and needs no alignment.
                std::memcpy(&x, source + 4 * i, 4);
                target[i] = static_cast<float>(x * kTwoPowMinus31);
            }
            break;
    }
}

void FloatToPcm(int bitsPerSample, const float* source, BYTE* target, std::size_t samples) {
    switch (WidthOf(bitsPerSample)) {
        case Width::Bits8:
            for (std::size_t i = 0; i < samples; ++i)
                target[i] = static_cast<BYTE>(Quantised(source[i], 8) + 128);
            break;
        case Width::Bits16:
            for (std::size_t i = 0; i < samples; ++i) {
                // The uint16 cast keeps the two's-complement bit pattern, which is then split into
                // a low and a high byte.
                const auto x = static_cast<std::uint16_t>(Quantised(source[i], 16));
                target[2 * i] = static_cast<BYTE>(x);
                target[2 * i + 1] = static_cast<BYTE>(x >> 8);
            }
            break;
        case Width::Bits24:
            for (std::size_t i = 0; i < samples; ++i) {
                // Only the low three bytes of the two's-complement value are written, in order
                // from least significant.
                const auto a = static_cast<std::uint32_t>(Quantised(source[i], 24));
                target[3 * i] = static_cast<BYTE>(a);
                target[3 * i + 1] = static_cast<BYTE>(a >> 8);
                target[3 * i + 2] = static_cast<BYTE>(a >> 16);
            }
            break;
        case Width::Bits32:
            for (std::size_t i = 0; i < samples; ++i) {
                const std::int32_t a = Quantised(source[i], 32);
                std::memcpy(target + 4 * i, &a, 4);
            }
            break;
    }
}
