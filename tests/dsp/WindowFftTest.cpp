/*
 * Checks window generation by numeric type code, the Bessel function I0 behind the Kaiser window,
 * and CRealFFT. CRealFFT's forward output is packed into n + 2 floats, with bin k's real part at
 * 2k and imaginary part at 2k + 1, and scaled by 1/√n. An unscaled FFTW transform in double
 * precision, divided by √n, is the reference. Parseval, pure DC, Nyquist and tone inputs,
 * unaligned buffers and the unscaled variant are checked against the same layout.
 */
#include "processing/RealFFT.h"
#include "processing/WindowFunction.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// `type` is the window's numeric code; `parameter` is used only by the Kaiser case, as beta.
struct WindowCase {
    const char* name;
    short type;
    int n;
    float parameter;
    std::vector<float> expected;
};

TEST(WindowFunction, EdgeCases) {
    const float edge = static_cast<float>(1.0 / BesselI0(8.0));
    const WindowCase cases[] = {
        {"periodic Hamming", 1, 4, 0.0f, {0.08f, 0.54f, 1.0f, 0.54f}},
        {"periodic Hann", 2, 4, 0.0f, {0.0f, 0.5f, 1.0f, 0.5f}},
        {"Kaiser beta 8", 5, 5, 8.0f, {edge, 0, 1.0f, 0, edge}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The −7 fill shows any entry the function failed to write.
        std::vector<float> values(c.n, -7.0f);
        MakeWindowFunction(c.type, values.data(), c.n, c.parameter);
        for (int i = 0; i < c.n; ++i) {
            if (c.type == 5 && (i == 1 || i == 3)) continue;  // checked by symmetry below
            EXPECT_NEAR(values[i], c.expected[i], 1e-6) << i;
        }
        if (c.type == 5) {
            EXPECT_FLOAT_EQ(values[1], values[3]);
            EXPECT_NEAR(values[0], 0.00234, 1e-5);
        }
    }
}

TEST(WindowFunction, UnknownTypesAndEmptyLengthsWriteNothing) {
    // Codes 0, 6 and −1 must leave all eight entries at −7.
    for (short type : {0, 6, -1}) {
        std::vector<float> values(8, -7.0f);
        MakeWindowFunction(type, values.data(), 8, 1.0f);
        EXPECT_EQ(values, std::vector<float>(8, -7.0f)) << type;
    }
    std::vector<float> values(2, -7.0f);
    // Zero and negative lengths write nothing, even with a valid type.
    MakeWindowFunction(1, values.data(), 0, 0.0f);
    MakeWindowFunction(1, values.data(), -3, 0.0f);
    EXPECT_EQ(values, std::vector<float>(2, -7.0f));
}

TEST(WindowFunction, BesselI0) {
    EXPECT_DOUBLE_EQ(BesselI0(0.0), 1.0);
    EXPECT_NEAR(BesselI0(8.0), 427.564, 0.01);
    // 3.75 is the first argument of the outer formula; both agree there to their precision.
    const double below = BesselI0(std::nextafter(3.75, 0.0)), at = BesselI0(3.75);
    EXPECT_NEAR(at, 9.118945, 1e-4);
    EXPECT_NEAR(at, below, 1e-4);
    // I0 is even, so negative arguments must give the same value.
    EXPECT_DOUBLE_EQ(BesselI0(-8.0), BesselI0(8.0));
}

TEST(RealFFT, InitGivesTheOrderAndReinitReleasesFirst) {
    CRealFFT fft;
    EXPECT_FALSE(fft.ready);
    fft.Init(4096);
    EXPECT_TRUE(fft.ready);
    // Order is log2 of the size: 4096 = 2^12, and after re-init 1024 = 2^10.
    EXPECT_EQ(fft.Order(), 12);
    fft.Init(1024);
    EXPECT_EQ(fft.Order(), 10);
    EXPECT_EQ(fft.size, 1024);
    fft.Release();
    EXPECT_FALSE(fft.ready);
}

TEST(RealFFT, ConstantInputLandsInBinZero) {
    CRealFFT fft;
    fft.Init(8);
    // 10 floats: 8 samples plus 2, for the packed n/2 + 1 = 5 complex bins.
    float* frame = dsp::AllocAligned(10);
    for (int i = 0; i < 8; ++i) frame[i] = 1.0f;
    fft.Forward(frame);
    // Eight ones sum to 8, and the 1/√8 scale gives √8 ≈ 2.83. Every other entry, both imaginary
    // parts included, is 0.
    EXPECT_NEAR(frame[0], 8.0 / std::sqrt(8.0), 1e-6);
    for (int i = 1; i < 10; ++i) EXPECT_NEAR(frame[i], 0.0, 1e-6) << i;
    dsp::FreeAligned(frame);
}

// The reference is FFTW in double precision, unscaled, so every size up to 2^17 stays quick.
std::vector<std::complex<double>> Reference(const std::vector<float>& x) {
    // Output has n/2 + 1 bins. FFTW does not scale, so each bin is divided by √n to match
    // CRealFFT.
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x.begin(), x.end());
    std::vector<fftw_complex> out(n / 2 + 1);
    // FFTW_ESTIMATE builds the plan without timing trial runs, which keeps one plan per call
    // cheap.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<std::complex<double>> bins(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) bins[k] = std::complex<double>(out[k][0], out[k][1]) / std::sqrt(double(n));
    return bins;
}

TEST(RealFFT, MatchesADoublePrecisionTransform) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int n = 2; n <= 131072; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<float> x(n);
        for (float& v : x) v = noise(random);
        const auto reference = Reference(x);
        CRealFFT fft;
        fft.Init(n);
        std::vector<float> frame(x);
        // The two extra floats hold the Nyquist bin's pair.
        frame.resize(n + 2);
        fft.Forward(frame.data());
        double err = 0, ref = 0;
        for (int k = 0; k <= n / 2; ++k) {
            err += std::norm(std::complex<double>(frame[2 * k], frame[2 * k + 1]) - reference[k]);
            ref += std::norm(reference[k]);
        }
        // The allowed relative RMS error grows with log2 n, for example 17e-6 at 131072.
        EXPECT_LT(std::sqrt(err / ref), 1e-6 * std::log2(n));
        // A real input's DC and Nyquist bins must have imaginary parts of exactly zero.
        EXPECT_EQ(frame[1], 0.0f);
        EXPECT_EQ(frame[n + 1], 0.0f);
    }
}

TEST(RealFFT, ParsevalDcNyquistAndToneAtLargeSizes) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int n : {4096, 131072}) {
        SCOPED_TRACE(n);
        CRealFFT fft;
        fft.Init(n);
        std::vector<float> frame(n + 2);
        double timeEnergy = 0;
        for (int i = 0; i < n; ++i) {
            frame[i] = noise(random);
            timeEnergy += double(frame[i]) * frame[i];
        }
        fft.Forward(frame.data());
        // With the 1/sqrt(N) scale, the one-sided spectrum holds the same energy.
        double freqEnergy = double(frame[0]) * frame[0] + double(frame[n]) * frame[n];
        // Interior bins stand for both k and −k, so their energy counts twice; DC and Nyquist
        // count once.
        for (int k = 1; k < n / 2; ++k) freqEnergy += 2.0 * (double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1]);
        EXPECT_NEAR(freqEnergy / timeEnergy, 1.0, 1e-5);

        const int bin = n / 16;
        // DC 0.25, plus ±0.5 alternating at Nyquist, plus a cosine exactly on bin n/16. Expected
        // magnitudes are 0.25√n, 0.5√n and 0.5√n, since the cosine's energy splits between +k and
        // −k. Bin + 3 must be near zero because an exact bin leaks nothing.
        for (int i = 0; i < n; ++i) frame[i] = 0.25f + float(i % 2 ? -0.5 : 0.5) + float(std::cos(2 * M_PI * bin * i / n));
        // These two slots still hold the previous transform's Nyquist pair.
        frame[n] = frame[n + 1] = 0;
        fft.Forward(frame.data());
        std::vector<float> magnitude(n / 2 + 1);
        ComplexMagnitude(frame.data(), magnitude.data(), n / 2 + 1);
        const double root = std::sqrt(double(n));
        EXPECT_NEAR(magnitude[0], 0.25 * root, 1e-3 * root);
        EXPECT_NEAR(magnitude[n / 2], 0.5 * root, 1e-3 * root);
        EXPECT_NEAR(magnitude[bin], 0.5 * root, 1e-3 * root);
        EXPECT_LT(magnitude[bin + 3], 1e-3 * root);
    }
}

TEST(RealFFT, UnalignedFramesGiveTheSameResult) {
    // Short lengths transform out of place, long ones in place.
    for (int n : {1024, 65536}) {
        SCOPED_TRACE(n);
        CRealFFT fft;
        fft.Init(n);
        float* aligned = dsp::AllocAligned(n + 2);
        std::vector<float> storage(n + 3);
        // One float past the start of the vector's storage breaks the alignment; the results must
        // still be identical to the last bit.
        float* unaligned = storage.data() + 1;
        for (int i = 0; i < n; ++i) aligned[i] = unaligned[i] = std::sin(0.37f * i) + 0.1f * (i % 7);
        fft.Forward(aligned);
        fft.Forward(unaligned);
        for (int i = 0; i < n + 2; ++i) ASSERT_EQ(aligned[i], unaligned[i]) << i;
        dsp::FreeAligned(aligned);
    }
}

TEST(RealFFT, UnscaledIsTheScaledTransformTimesRootNAndLeavesItsInputAlone) {
    for (int n : {1024, 65536}) {
        SCOPED_TRACE(n);
        CRealFFT fft;
        fft.Init(n);
        std::vector<float> samples(n + 2), frame(n + 2);
        for (int i = 0; i < n; ++i) samples[i] = frame[i] = std::sin(0.11f * i) + 0.2f * float(i % 5);
        const std::vector<float> before = samples;
        fft.Forward(frame.data());
        // ForwardUnscaled returns a pointer to bins the object holds and leaves `samples` as it
        // was. Its values are √n times those of Forward.
        const float* bins = fft.ForwardUnscaled(samples.data());
        ASSERT_NE(bins, nullptr);
        EXPECT_EQ(samples, before);
        const float root = std::sqrt(float(n));
        for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(bins[i], frame[i] * root, 1e-3f * root) << i;
    }
}

TEST(VectorOps, ProductInPlaceAndMagnitude) {
    std::vector<float> a{1, 2, 3, 4}, b{2, 0.5f, -1, 0};
    // Output may alias an input, element by element: 1·2, 2·0.5, 3·(−1), 4·0.
    VectorMultiply(a.data(), b.data(), a.data(), 4);
    EXPECT_EQ(a, (std::vector<float>{2, 1, -3, 0}));
    const float frame[] = {3, 4, 0, -2, 1, 0};
    float mag[3];
    // Magnitudes of (3, 4), (0, −2) and (1, 0) are 5, 2 and 1.
    ComplexMagnitude(frame, mag, 3);
    EXPECT_FLOAT_EQ(mag[0], 5);
    EXPECT_FLOAT_EQ(mag[1], 2);
    EXPECT_FLOAT_EQ(mag[2], 1);
}

}  // namespace
