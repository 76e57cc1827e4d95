#include "filters/Converters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

enum class Width { Bits8, Bits16, Bits24, Bits32 };

Width WidthOf(int bits) {
    if (bits >= 25) return Width::Bits32;
    if (bits >= 17) return Width::Bits24;
    if (bits <= 8) return Width::Bits8;
    return Width::Bits16;
}

constexpr double kScale32 = 2147483647.0;
constexpr double kTop32 = 0.9999999995;  // keeps v × (2^31 − 1) below 2^31 − 1
constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;

// NaN becomes silence instead of an undefined conversion.
double Sane(float v) {
    return v == v ? static_cast<double>(v) : 0.0;
}

std::int32_t ToInt32(float v) {
    const double clamped = std::clamp(Sane(v), -1.0, kTop32);
    return static_cast<std::int32_t>(clamped * kScale32);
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
            for (std::size_t i = 0; i < samples; ++i) target[i] = static_cast<float>((source[i] - 128) / 127.0);
            break;
        case Width::Bits16:
            for (std::size_t i = 0; i < samples; ++i) {
                const auto x = static_cast<std::int16_t>(source[2 * i] | source[2 * i + 1] << 8);
                target[i] = static_cast<float>(x / 32767.0);
            }
            break;
        case Width::Bits24:
            for (std::size_t i = 0; i < samples; ++i) {
                const BYTE* p = source + 3 * i;
                const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24);
                target[i] = static_cast<float>(x * kTwoPowMinus31);
            }
            break;
        case Width::Bits32:
            for (std::size_t i = 0; i < samples; ++i) {
                std::int32_t x;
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
                target[i] = static_cast<BYTE>(std::clamp(Sane(source[i]) * 127.0 + 128.5, 0.0, 255.0));
            break;
        case Width::Bits16:
            for (std::size_t i = 0; i < samples; ++i) {
                const auto u = static_cast<std::int32_t>(std::clamp(Sane(source[i]) * 32767.0 + 32768.5, 0.0, 65535.0));
                const auto x = static_cast<std::uint16_t>(u - 32768);
                target[2 * i] = static_cast<BYTE>(x);
                target[2 * i + 1] = static_cast<BYTE>(x >> 8);
            }
            break;
        case Width::Bits24:
            for (std::size_t i = 0; i < samples; ++i) {
                const auto a = static_cast<std::uint32_t>(ToInt32(source[i]));
                target[3 * i] = static_cast<BYTE>(a >> 8);
                target[3 * i + 1] = static_cast<BYTE>(a >> 16);
                target[3 * i + 2] = static_cast<BYTE>(a >> 24);
            }
            break;
        case Width::Bits32:
            for (std::size_t i = 0; i < samples; ++i) {
                const std::int32_t a = ToInt32(source[i]);
                std::memcpy(target + 4 * i, &a, 4);
            }
            break;
    }
}
