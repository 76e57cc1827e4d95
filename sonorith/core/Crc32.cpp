#include "sonorith/core/Crc32.h"

#include <zlib.h>

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/win/LazyLibrary.h"

namespace sonorith {
namespace {

// The same CRC a byte at a time: for the few bytes around the folded ones (a block's
// header, a piece's tail), and where zlib cannot be loaded.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t[i] = c;
    }
    return t;
}();

std::uint32_t TableCrc32(std::uint32_t crc, const unsigned char* p, std::size_t bytes) {
    crc = ~crc;
    for (std::size_t i = 0; i < bytes; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
}  // namespace
}  // namespace sonorith

// zlib is opened at its first long piece on a processor without carry-less
// multiplication (LazyLibrary.h), so an engine that only stores audio does not load it.
WIN_LAZY_FUNCTION("libz.so.1", uLong, crc32, (uLong crc, const Bytef* buf, uInt len), (crc, buf, len),
                  sonorith::TableCrc32(std::uint32_t(crc), buf, len))

namespace sonorith {
namespace {

std::uint32_t ZlibCrc32(const unsigned char* p, std::size_t bytes, std::uint32_t crc) {
    if (bytes < 64) return TableCrc32(crc, p, bytes);
    uLong c = crc;
    while (bytes > 0) {
        uInt chunk = bytes > 0x40000000u ? 0x40000000u : static_cast<uInt>(bytes);
        c = crc32(c, p, chunk);
        p += chunk;
        bytes -= chunk;
    }
    return static_cast<std::uint32_t>(c);
}

#if defined(__x86_64__)
// zlib's table-driven CRC (a quarter of a second per GB) was about a third of what a
// float storage spends on a write. With carry-less multiplication four 128-bit lanes fold
// 64 bytes at a time and are then reduced to 32 bits (Barrett); the constants are powers
// of x modulo the bit-reflected polynomial P, from Intel's "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ". Same values, three times faster.
#define SONORITH_CLMUL __attribute__((target("pclmul,sse4.1")))

SONORITH_CLMUL inline __m128i Crc32Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

inline __m128i Crc32Load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Folds what four lanes hold with the rest of `bytes` (a multiple of 16) at `p` down to
// the CRC; the lanes hold the first 64 bytes, the inverted CRC before them in their lowest bits.
SONORITH_CLMUL std::uint32_t FoldLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const unsigned char* p,
                                       std::size_t bytes) {
    const __m128i k64 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);     // folds across 64 bytes
    const __m128i k16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);     // across 16 bytes
    const __m128i k8 = _mm_set_epi64x(0, 0x0163cd6124);                 // 64 bits down to 32
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // P and its quotient µ
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    for (; bytes >= 64; p += 64, bytes -= 64) {
        x1 = Crc32Fold(x1, k64, Crc32Load(p));
        x2 = Crc32Fold(x2, k64, Crc32Load(p + 16));
        x3 = Crc32Fold(x3, k64, Crc32Load(p + 32));
        x4 = Crc32Fold(x4, k64, Crc32Load(p + 48));
    }
    x1 = Crc32Fold(x1, k16, x2);
    x1 = Crc32Fold(x1, k16, x3);
    x1 = Crc32Fold(x1, k16, x4);
    for (; bytes >= 16; p += 16, bytes -= 16) x1 = Crc32Fold(x1, k16, Crc32Load(p));
    // 128 → 64 bits.
    __m128i t = _mm_clmulepi64_si128(x1, k16, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k8, 0x00), t);
    // Barrett reduction to 32 bits.
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return std::uint32_t(_mm_extract_epi32(x1, 1));
}

// `bytes` is a multiple of 16 and at least 64; `state` is the inverted CRC so far.
SONORITH_CLMUL std::uint32_t FoldCrc32(const unsigned char* p, std::size_t bytes, std::uint32_t state) {
    const __m128i x1 = _mm_xor_si128(Crc32Load(p), _mm_cvtsi32_si128(int(state)));
    return FoldLanes(x1, Crc32Load(p + 16), Crc32Load(p + 32), Crc32Load(p + 48), p + 64, bytes - 64);
}

// The same with the 512-bit carry-less multiply: four registers of four lanes fold 256
// bytes at a time, four times what the 128-bit lanes do, and end as the four lanes of
// the last 64 bytes. `bytes` is a multiple of 16 and at least 256.
#define SONORITH_CLMUL512 __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,sse4.1")))

SONORITH_CLMUL512 inline __m512i Crc32Fold512(__m512i x, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);  // a ^ b ^ c
}

SONORITH_CLMUL512 inline __m512i Load512(const unsigned char* at) { return _mm512_loadu_si512(at); }

SONORITH_CLMUL512 std::uint32_t FoldCrc32Wide(const unsigned char* p, std::size_t bytes, std::uint32_t state) {
    constexpr long long kFar = 0x011542778a, kFarHigh = 0x01322d1430;  // across 256 bytes
    constexpr long long kNear = 0x0154442bd4, kNearHigh = 0x01c6e41596;  // across 64 bytes
    const __m512i k256 = _mm512_set_epi64(kFarHigh, kFar, kFarHigh, kFar, kFarHigh, kFar, kFarHigh, kFar);
    const __m512i k64 = _mm512_set_epi64(kNearHigh, kNear, kNearHigh, kNear, kNearHigh, kNear, kNearHigh, kNear);
    __m512i x0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(state))));
    __m512i x1 = Load512(p + 64), x2 = Load512(p + 128), x3 = Load512(p + 192);
    p += 256;
    bytes -= 256;
    for (; bytes >= 256; p += 256, bytes -= 256) {
        x0 = Crc32Fold512(x0, k256, Load512(p));
        x1 = Crc32Fold512(x1, k256, Load512(p + 64));
        x2 = Crc32Fold512(x2, k256, Load512(p + 128));
        x3 = Crc32Fold512(x3, k256, Load512(p + 192));
    }
    x1 = Crc32Fold512(x0, k64, x1);
    x2 = Crc32Fold512(x1, k64, x2);
    x3 = Crc32Fold512(x2, k64, x3);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, x3);
    return FoldLanes(lanes[0], lanes[1], lanes[2], lanes[3], p, bytes);
}

bool HasWideCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("pclmul") &&
                            __builtin_cpu_supports("sse4.1");
    return has;
}
#undef SONORITH_CLMUL512

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#undef SONORITH_CLMUL
#endif

// Polynomials modulo P, bit-reflected as the CRC is: a · b mod P.
constexpr std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x^(2^k) mod P; these repeat after 32 (x^(2^32) = x modulo P).
constexpr std::array<std::uint32_t, 32> kPowersOfX = [] {
    std::array<std::uint32_t, 32> t{};
    std::uint32_t p = 1u << 30;  // x
    for (auto& v : t) {
        v = p;
        p = MultiplyModP(p, p);
    }
    return t;
}();

}  // namespace

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t bytesB) {
    // A's CRC moves on by 8 · bytesB zero bits: a product with x^(8 · bytesB) mod P.
    std::uint32_t shift = 1u << 31;  // 1
    for (unsigned k = 3; bytesB != 0; bytesB >>= 1, ++k)
        if (bytesB & 1) shift = MultiplyModP(kPowersOfX[k % 32], shift);
    return MultiplyModP(shift, crcA) ^ crcB;
}

std::uint32_t Crc32(const void* data, std::size_t bytes, std::uint32_t previous) {
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (bytes >= 64 && HasCarrylessMultiply()) {
        const std::size_t folded = bytes & ~std::size_t(15);
        previous = ~(folded >= 256 && HasWideCarrylessMultiply() ? FoldCrc32Wide(p, folded, ~previous)
                                                                 : FoldCrc32(p, folded, ~previous));
        p += folded;
        bytes -= folded;
    }
#endif
    return ZlibCrc32(p, bytes, previous);
}

}  // namespace sonorith
