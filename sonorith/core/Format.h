// Sample encodings of the storage files and their conversion to float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sonorith {

// Pcm32 holds 32-bit integers as they came from a file: float cannot carry them exactly.
enum class Encoding : std::uint16_t { Float32 = 0, Pcm8 = 1, Pcm16 = 2, Pcm24 = 3, Pcm32 = 4 };

constexpr bool IsValidEncoding(std::uint16_t e) { return e <= 4; }

constexpr std::size_t BytesPerSample(Encoding e) {
    switch (e) {
        case Encoding::Float32: return 4;
        case Encoding::Pcm8: return 1;
        case Encoding::Pcm16: return 2;
        case Encoding::Pcm24: return 3;
        case Encoding::Pcm32: return 4;
    }
    return 4;
}

constexpr int BitsOf(Encoding e) {
    switch (e) {
        case Encoding::Float32: return 32;
        case Encoding::Pcm8: return 8;
        case Encoding::Pcm16: return 16;
        case Encoding::Pcm24: return 24;
        case Encoding::Pcm32: return 32;
    }
    return 32;
}

constexpr Encoding EncodingForBits(int bits) {
    return bits == 8 ? Encoding::Pcm8 : bits == 16 ? Encoding::Pcm16 : bits == 24 ? Encoding::Pcm24 : Encoding::Float32;
}

// Full scale of an integer encoding: a stored value v reads as v / scale.
constexpr float ScaleOf(Encoding e) {
    return e == Encoding::Pcm8    ? 128.0f
           : e == Encoding::Pcm16 ? 32768.0f
           : e == Encoding::Pcm24 ? 8388608.0f
           : e == Encoding::Pcm32 ? 2147483648.0f
                                  : 1.0f;
}

// Decodes `count` samples (little-endian, signed) into floats; compiled for the
// vectoriser with the other block conversions (SampleBlocks.cpp).
void DecodeSamples(Encoding e, const unsigned char* in, std::size_t count, float* out);

// Stores one integer sample (already in range) at `out`.
inline void EncodeInteger(Encoding e, std::int32_t v, unsigned char* out) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    out[0] = static_cast<unsigned char>(u);
    if (e == Encoding::Pcm8) return;
    out[1] = static_cast<unsigned char>(u >> 8);
    if (e == Encoding::Pcm16) return;
    out[2] = static_cast<unsigned char>(u >> 16);
    if (e == Encoding::Pcm24) return;
    out[3] = static_cast<unsigned char>(u >> 24);
}

}  // namespace sonorith
