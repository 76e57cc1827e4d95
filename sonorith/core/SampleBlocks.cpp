// Built with flags that let the compiler vectorise these loops (see CMakeLists.txt):
// each loop body has no branch and no call.
#include "sonorith/core/SampleBlocks.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "sonorith/core/Format.h"

namespace sonorith {

static_assert(std::endian::native == std::endian::little, "16-bit blocks are the machine's own integers");

namespace {

constexpr std::size_t kChunk = 2048;

template <Infinity kInfinity>
void Quantise(const float* in, std::size_t count, float scale, std::int32_t* out) {
    const float lo = -scale, hi = scale - 1.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = in[i];
        // x − x is 0 exactly for finite x; x == x is false only for NaN.
        const bool keep = kInfinity == Infinity::Zero ? x - x == 0.0f : x == x;
        float v = keep ? x * scale : 0.0f;
        v = v > lo ? v : lo;
        v = v < hi ? v : hi;
        out[i] = std::int32_t(RoundHalfEven(v));
    }
}

// The same for at most 16 bits, rounding in single precision: below 2^22 adding and taking
// away 1.5 · 2^23 rounds half to even exactly as in double, and the loop stays in
// float vectors.
template <Infinity kInfinity>
void QuantiseNarrow(const float* in, std::size_t count, float scale, std::int32_t* out) {
    const float lo = -scale, hi = scale - 1.0f;
    constexpr float kShift = 12582912.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = in[i];
        const bool keep = kInfinity == Infinity::Zero ? x - x == 0.0f : x == x;
        float v = keep ? x * scale : 0.0f;
        v = v > lo ? v : lo;
        v = v < hi ? v : hi;
        out[i] = std::int32_t((v + kShift) - kShift);
    }
}

void QuantiseBlock(const float* in, std::size_t count, int bits, Infinity infinity, std::int32_t* out) {
    const float scale = float(std::int32_t(1) << (bits - 1));
    if (bits <= 16)
        infinity == Infinity::Zero ? QuantiseNarrow<Infinity::Zero>(in, count, scale, out)
                                   : QuantiseNarrow<Infinity::Clip>(in, count, scale, out);
    else if (infinity == Infinity::Zero)
        Quantise<Infinity::Zero>(in, count, scale, out);
    else
        Quantise<Infinity::Clip>(in, count, scale, out);
}

void Decode(const std::int32_t* q, std::size_t count, int bits, float* out) {
    const float step = 1.0f / float(std::int32_t(1) << (bits - 1));
    for (std::size_t i = 0; i < count; ++i) out[i] = float(q[i]) * step;
}

void Pack(const std::int32_t* q, std::size_t count, int bits, bool unsigned8, unsigned char* out) {
    switch (bits) {
        case 8: {
            const std::int32_t offset = unsigned8 ? 128 : 0;
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(q[i] + offset);
            break;
        }
        case 16: {
            std::int16_t narrow[kChunk];
            for (std::size_t i = 0; i < count; ++i) narrow[i] = static_cast<std::int16_t>(q[i]);
            std::memcpy(out, narrow, count * 2);
            break;
        }
        default:
            for (std::size_t i = 0; i < count; ++i) {
                const auto u = static_cast<std::uint32_t>(q[i]);
                out[3 * i] = static_cast<unsigned char>(u);
                out[3 * i + 1] = static_cast<unsigned char>(u >> 8);
                out[3 * i + 2] = static_cast<unsigned char>(u >> 16);
            }
            break;
    }
}

// 16 bits straight into their bytes in one pass, where no read-back values are asked:
// every 16-bit block of the storage writer. On x86-64 eight samples at a time: the
// processor's conversion rounds half to even (the rounding mode the loops above assume
// too), and the clipped values pack into 16 bits unchanged.
template <Infinity kInfinity>
void QuantisePcm16(const float* in, std::size_t count, unsigned char* out) {
    constexpr float scale = 32768.0f, lo = -scale, hi = scale - 1.0f, kShift = 12582912.0f;
    std::size_t i = 0;
#if defined(__x86_64__)
    const __m128 scales = _mm_set1_ps(scale), los = _mm_set1_ps(lo), his = _mm_set1_ps(hi), zero = _mm_setzero_ps();
    auto quantise = [&](__m128 x) {
        const __m128 keep = kInfinity == Infinity::Zero ? _mm_cmpeq_ps(_mm_sub_ps(x, x), zero) : _mm_cmpord_ps(x, x);
        return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_and_ps(_mm_mul_ps(x, scales), keep), los), his));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i q = _mm_packs_epi32(quantise(_mm_loadu_ps(in + i)), quantise(_mm_loadu_ps(in + i + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), q);
    }
#endif
    for (; i < count; ++i) {
        const float x = in[i];
        const bool keep = kInfinity == Infinity::Zero ? x - x == 0.0f : x == x;
        float v = keep ? x * scale : 0.0f;
        v = v > lo ? v : lo;
        v = v < hi ? v : hi;
        const auto q = static_cast<std::int16_t>(std::int32_t((v + kShift) - kShift));
        std::memcpy(out + 2 * i, &q, 2);
    }
}

}  // namespace

void FloatsToIntegers(const float* in, std::size_t count, int bits, Infinity infinity, std::int32_t* out) {
    QuantiseBlock(in, count, bits, infinity, out);
}

void FloatsToPcm(const float* in, std::size_t count, int bits, Infinity infinity, bool unsigned8,
                 unsigned char* out, float* decoded) {
    if (bits == 16 && !decoded)
        return infinity == Infinity::Zero ? QuantisePcm16<Infinity::Zero>(in, count, out)
                                          : QuantisePcm16<Infinity::Clip>(in, count, out);
    // In chunks that stay in the first-level cache between the passes.
    std::int32_t q[kChunk];
    const std::size_t width = std::size_t(bits / 8);
    for (std::size_t at = 0; at < count; at += kChunk) {
        const std::size_t n = count - at < kChunk ? count - at : kChunk;
        QuantiseBlock(in + at, n, bits, infinity, q);
        Pack(q, n, bits, unsigned8, out + at * width);
        if (decoded) Decode(q, n, bits, decoded + at);
    }
}

void FiniteFloats(const float* in, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const float x = in[i];
        out[i] = x - x == 0.0f ? x : 0.0f;
    }
}

void FloatsToInt32(const float* in, std::size_t count, std::int32_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        // In double: float cannot hold 2^31 − 1, and the product is exact.
        const double x = std::nearbyint(double(in[i]) * 2147483648.0);
        out[i] = std::isnan(x)             ? 0
                 : x >= 2147483647.0       ? std::numeric_limits<std::int32_t>::max()
                 : x <= -2147483648.0      ? std::numeric_limits<std::int32_t>::min()
                                           : std::int32_t(x);
    }
}

void Int32ToFloats(const std::int32_t* in, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = float(double(in[i]) * (1.0 / 2147483648.0));
}

void Pcm16ToFloats(const std::int16_t* in, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = float(in[i]) * (1.0f / 32768.0f);
}

void DecodeSamples(Encoding e, const unsigned char* in, std::size_t count, float* out) {
    switch (e) {
        case Encoding::Float32:
            std::memcpy(out, in, count * 4);
            break;
        case Encoding::Pcm8:
            for (std::size_t i = 0; i < count; ++i) out[i] = float(static_cast<std::int8_t>(in[i])) * (1.0f / 128.0f);
            break;
        case Encoding::Pcm16:
            // The stored bytes are the machine's own (little-endian) integers.
            for (std::size_t i = 0; i < count; ++i) {
                std::int16_t v;
                std::memcpy(&v, in + 2 * i, 2);
                out[i] = float(v) * (1.0f / 32768.0f);
            }
            break;
        case Encoding::Pcm24:
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t u = std::uint32_t(in[3 * i]) | (std::uint32_t(in[3 * i + 1]) << 8) |
                                        (std::uint32_t(in[3 * i + 2]) << 16);
                out[i] = float(static_cast<std::int32_t>(u << 8) >> 8) * (1.0f / 8388608.0f);
            }
            break;
        case Encoding::Pcm32:
            for (std::size_t i = 0; i < count; ++i) {
                std::int32_t v;
                std::memcpy(&v, in + 4 * i, 4);
                out[i] = float(double(v) * (1.0 / 2147483648.0));
            }
            break;
    }
}

void MinMaxPcm16(const std::int16_t* frames, std::size_t count, int channels, std::int16_t* mn, std::int16_t* mx) {
    // Sixteen lanes in two vectors: each channel count that divides sixteen keeps every
    // lane on one channel, so the loop needs no shuffle and the extremes stay in
    // registers. The last sixteen samples are read once more instead of one by one (they
    // are whole frames, so their lanes keep their channels; reading twice changes no
    // extreme).
    using Lanes = std::int16_t __attribute__((vector_size(16)));
    constexpr std::size_t kLanes = 16, kHalf = kLanes / 2;
    const std::size_t ch = std::size_t(channels), samples = count * ch;
    if (kLanes % ch == 0 && samples >= kLanes) {
        Lanes lo0, lo1, v0, v1;
        std::memcpy(&lo0, frames, sizeof lo0);
        std::memcpy(&lo1, frames + kHalf, sizeof lo1);
        Lanes hi0 = lo0, hi1 = lo1;
        for (std::size_t i = kLanes;; i += kLanes) {
            if (i + kLanes > samples) i = samples - kLanes;
            std::memcpy(&v0, frames + i, sizeof v0);
            std::memcpy(&v1, frames + i + kHalf, sizeof v1);
            lo0 = v0 < lo0 ? v0 : lo0;
            lo1 = v1 < lo1 ? v1 : lo1;
            hi0 = v0 > hi0 ? v0 : hi0;
            hi1 = v1 > hi1 ? v1 : hi1;
            if (i + kLanes == samples) break;
        }
        // Lanes j and j + w hold the same channel while the channel count divides w.
        std::size_t lanes = kLanes;
        if (kHalf % ch == 0) {
            lo0 = lo1 < lo0 ? lo1 : lo0;
            hi0 = hi1 > hi0 ? hi1 : hi0;
            lanes = kHalf;
        }
        for (std::size_t w = kHalf / 2; w >= ch && w % ch == 0; w /= 2) {
            Lanes l = lo0, h = hi0;
            std::memcpy(&l, reinterpret_cast<const char*>(&lo0) + w * 2, w * 2);
            std::memcpy(&h, reinterpret_cast<const char*>(&hi0) + w * 2, w * 2);
            lo0 = l < lo0 ? l : lo0;
            hi0 = h > hi0 ? h : hi0;
            lanes = w;
        }
        std::int16_t lo[kLanes], hi[kLanes];
        std::memcpy(lo, &lo0, sizeof lo0);
        std::memcpy(lo + kHalf, &lo1, sizeof lo1);
        std::memcpy(hi, &hi0, sizeof hi0);
        std::memcpy(hi + kHalf, &hi1, sizeof hi1);
        for (std::size_t j = 0, c = 0; j < lanes; ++j, c = c + 1 == ch ? 0 : c + 1) {
            if (lo[j] < mn[c]) mn[c] = lo[j];
            if (hi[j] > mx[c]) mx[c] = hi[j];
        }
        return;
    }
    for (std::size_t i = 0, c = 0; i < samples; ++i, c = c + 1 == ch ? 0 : c + 1) {
        if (frames[i] < mn[c]) mn[c] = frames[i];
        if (frames[i] > mx[c]) mx[c] = frames[i];
    }
}

void MinMaxFloats(const float* frames, std::size_t count, int channels, float* mn, float* mx) {
    // As MinMaxPcm16: sixteen lanes, each on one channel where the channel count divides
    // sixteen; here in four pairs of vectors, so that the comparisons do not wait on each
    // other. A NaN never replaces an extreme, lane by lane as one by one.
    using Lanes = float __attribute__((vector_size(16)));
    constexpr std::size_t kWidth = 4, kLanes = 4 * kWidth;
    const std::size_t ch = std::size_t(channels), samples = count * ch;
    std::size_t i = 0;
    if (kLanes % ch == 0 && samples >= kLanes) {
        // Not from the first frames: a lane that started on a NaN would keep it.
        // Named, not an array: in an array the compiler kept them in memory.
        constexpr float kInf = std::numeric_limits<float>::infinity();
        Lanes lo0 = Lanes{} + kInf, lo1 = lo0, lo2 = lo0, lo3 = lo0;
        Lanes hi0 = Lanes{} - kInf, hi1 = hi0, hi2 = hi0, hi3 = hi0;
        const auto fold = [](const float* at, Lanes& lo, Lanes& hi) {
            Lanes v;
            std::memcpy(&v, at, sizeof v);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        };
        for (; i + kLanes <= samples; i += kLanes) {
            fold(frames + i, lo0, hi0);
            fold(frames + i + kWidth, lo1, hi1);
            fold(frames + i + 2 * kWidth, lo2, hi2);
            fold(frames + i + 3 * kWidth, lo3, hi3);
        }
        float l[kLanes], h[kLanes];
        const Lanes los[4] = {lo0, lo1, lo2, lo3}, his[4] = {hi0, hi1, hi2, hi3};
        std::memcpy(l, los, sizeof l);
        std::memcpy(h, his, sizeof h);
        for (std::size_t j = 0, c = 0; j < kLanes; ++j, c = c + 1 == ch ? 0 : c + 1) {
            mn[c] = l[j] < mn[c] ? l[j] : mn[c];
            mx[c] = h[j] > mx[c] ? h[j] : mx[c];
        }
    }
    for (std::size_t c = i % ch; i < samples; ++i, c = c + 1 == ch ? 0 : c + 1) {
        mn[c] = frames[i] < mn[c] ? frames[i] : mn[c];
        mx[c] = frames[i] > mx[c] ? frames[i] : mx[c];
    }
}

namespace {

// One body for the processor's widest vectors and for the baseline (chosen at run time,
// as the checksums' are: a resolver that runs while the library is relocated crashes
// under the sanitizers). Eight lanes to a vector, two vectors a step: each channel count
// that divides sixteen keeps every lane on one channel.
inline __attribute__((always_inline)) void FiniteMinMaxBody(const float* in, std::size_t count, int channels,
                                                            float* out, float* mn, float* mx) {
    using Lanes = float __attribute__((vector_size(32)));
    using Mask = std::int32_t __attribute__((vector_size(32)));
    constexpr std::size_t kWidth = 8, kLanes = 2 * kWidth;
    const std::size_t ch = std::size_t(channels), samples = count * ch;
    std::size_t i = 0;
    if (kLanes % ch == 0 && samples >= kLanes) {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        Lanes lo0 = Lanes{} + kInf, lo1 = lo0, hi0 = Lanes{} - kInf, hi1 = hi0;
        const auto step = [&](std::size_t at, Lanes& lo, Lanes& hi) {
            Lanes v;
            std::memcpy(&v, in + at, sizeof v);
            // x − x is 0 exactly for finite x.
            v = (Lanes)((Mask)v & (v - v == 0));
            std::memcpy(out + at, &v, sizeof v);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        };
        for (; i + kLanes <= samples; i += kLanes) {
            step(i, lo0, hi0);
            step(i + kWidth, lo1, hi1);
        }
        float l[kLanes], h[kLanes];
        std::memcpy(l, &lo0, sizeof lo0);
        std::memcpy(l + kWidth, &lo1, sizeof lo1);
        std::memcpy(h, &hi0, sizeof hi0);
        std::memcpy(h + kWidth, &hi1, sizeof hi1);
        for (std::size_t j = 0, c = 0; j < kLanes; ++j, c = c + 1 == ch ? 0 : c + 1) {
            mn[c] = l[j] < mn[c] ? l[j] : mn[c];
            mx[c] = h[j] > mx[c] ? h[j] : mx[c];
        }
    }
    for (std::size_t c = i % ch; i < samples; ++i, c = c + 1 == ch ? 0 : c + 1) {
        const float x = in[i], v = x - x == 0.0f ? x : 0.0f;
        out[i] = v;
        mn[c] = v < mn[c] ? v : mn[c];
        mx[c] = v > mx[c] ? v : mx[c];
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void FiniteMinMaxWide(const float* in, std::size_t count, int channels, float* out,
                                                      float* mn, float* mx) {
    FiniteMinMaxBody(in, count, channels, out, mn, mx);
}
#endif

}  // namespace

void FiniteFloatsMinMax(const float* in, std::size_t count, int channels, float* out, float* mn, float* mx) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return FiniteMinMaxWide(in, count, channels, out, mn, mx);
#endif
    FiniteMinMaxBody(in, count, channels, out, mn, mx);
}

}  // namespace sonorith
