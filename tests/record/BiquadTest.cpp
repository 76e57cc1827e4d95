/*
 * Checks the second-order IIR filter: a fresh filter passes samples unchanged, and the 1 Hz
 * high-pass and the RIAA curve have known coefficients and gains. Its analytic response must match
 * the gain measured by running sines through Process, and a new sample rate keeps the coefficients
 * but clears the history.
 */
#include "editor/IIR2Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// Evaluates the response at z⁻¹ = e^(−jω) by passing cos ω and −sin ω, then returns the magnitude
// as 20·log10(|H|).
double GainDb(CIIR2Filter& f, double hz) {
    const double w = 2 * M_PI * hz / f.SampleRate();
    auto [re, im] = f.GetResponse(float(std::cos(w)), float(-std::sin(w)));
    return 20 * std::log10(std::hypot(double(re), double(im)));
}

TEST(Biquad, NewFilterPassesSamplesThrough) {
    CIIR2Filter f;
    for (float x : {0.0f, 1.0f, -0.5f, 0.25f, 1e-30f}) EXPECT_EQ(f.Process(x, 0, 0), x);
}

TEST(Biquad, HighPassAtOneHertz) {
    CIIR2Filter f;
    f.DesignHighPass(1.0f);
    EXPECT_NEAR(f.b0(), 0.99989926, 1e-8);
    // The numerator b0, −2·b0, b0 puts a double zero at z = 1, so DC is blocked completely.
    EXPECT_DOUBLE_EQ(f.b1(), -2 * f.b0());
    EXPECT_DOUBLE_EQ(f.b2(), f.b0());
    struct { double hz, db; } points[] = {{1, -3.01}, {2, -0.26}, {10, 0.0}};
    for (auto p : points) EXPECT_NEAR(GainDb(f, p.hz), p.db, 0.01) << p.hz;
    float y = 1;
    // 44100·5 samples of a unit step: with DC blocked, the output has to decay towards zero.
    for (int i = 0; i < 44100 * 5; ++i) y = f.Process(1.0f);
    EXPECT_LT(std::fabs(y), 0.01f);
}

TEST(Biquad, HighPassCutOffIsClamped) {
    // Cut-offs below 1 Hz, negative ones included, must design exactly as 1 Hz does; 30000 Hz must
    // design as 21609 Hz.
    struct { float asked; float used; } cases[] = {{0.5f, 1.0f}, {-3.0f, 1.0f}, {30000.0f, 21609.0f}};
    for (auto c : cases) {
        CIIR2Filter asked, used;
        asked.DesignHighPass(c.asked);
        used.DesignHighPass(c.used);
        EXPECT_DOUBLE_EQ(asked.b0(), used.b0()) << c.asked;
        EXPECT_DOUBLE_EQ(asked.a2(), used.a2()) << c.asked;
    }
}

TEST(Biquad, MeasuredHighPassResponseMatchesGetResponse) {
    CIIR2Filter f;
    f.DesignHighPass(1.0f);
    for (double hz : {1.0, 2.0, 5.0}) {
        f.Reset();
        const int rate = f.SampleRate();
        // Four seconds hold whole periods of 1, 2 and 5 Hz, so the energy ratio carries no
        // partial-cycle error.
        const int settle = rate * 4, length = rate * 4;  // whole periods of each tone
        double inEnergy = 0, outEnergy = 0;
        for (int i = 0; i < settle + length; ++i) {
            const float x = float(std::sin(2 * M_PI * hz * i / rate));
            const float y = f.Process(x);
            if (i >= settle) {
                inEnergy += double(x) * x;
                outEnergy += double(y) * y;
            }
        }
        EXPECT_NEAR(10 * std::log10(outEnergy / inEnergy), GainDb(f, hz), 0.01) << hz;
    }
}

TEST(Biquad, RiaaCurve) {
    CIIR2Filter f;
    f.DesignRIAA(50.05f, 500.5f, 2122.0f);
    EXPECT_NEAR(-f.a1() - 0.76786, 0.99292, 2e-5);   // p1 + p3
    EXPECT_NEAR(f.b1() / (f.b0() * -1), 0.93344, 2e-5);  // p2
    EXPECT_NEAR(1 - f.b0(), 0.76786, 2e-5);          // p3
    struct { double hz, db; } points[] = {{0.0, 19.46}, {20, 18.82}, {1000, -0.47}, {20000, -17.81}};
    for (auto p : points) EXPECT_NEAR(GainDb(f, p.hz), p.db, 0.01) << p.hz;
}

TEST(Biquad, NewRateKeepsTheOldCoefficientsAndClearsHistory) {
    CIIR2Filter f;
    f.DesignHighPass(100.0f);
    const double b0 = f.b0();
    f.Process(1.0f);
    f.SetSampleRate(96000);
    EXPECT_EQ(f.b0(), b0);
    CIIR2Filter fresh;
    fresh.DesignHighPass(100.0f);
    EXPECT_EQ(f.Process(0.5f), fresh.Process(0.5f));
}

TEST(Biquad, ResponseAtOneIsTheDcGain) {
    CIIR2Filter f;
    f.DesignRIAA(50.05f, 500.5f, 2122.0f);
    auto [re, im] = f.GetResponse(1.0f, 0.0f);
    // At z⁻¹ = 1 the response reduces to (b0 + b1 + b2) / (1 + a1 + a2), a real number, so the
    // imaginary part must be exactly zero.
    EXPECT_NEAR(re, (f.b0() + f.b1() + f.b2()) / (1 + f.a1() + f.a2()), 1e-2);
    EXPECT_EQ(im, 0.0f);
}

}  // namespace
