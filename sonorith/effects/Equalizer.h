// The equalizer's bands and filter design, shared with the tests that measure it.
#pragma once

#include <array>
#include <cmath>

namespace sonorith::effects {

struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised: a0 = 1
};

inline constexpr int kEqualizerBands = 10;
// Octave centres from 31.25 Hz to 16 kHz.
inline double EqualizerCentre(int band) { return 31.25 * std::ldexp(1.0, band); }

// The peaking filter of the audio EQ cookbook.
inline BiquadCoefficients PeakingFilter(double rate, double centre, double gainDb, double q) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2 * M_PI * centre / rate;
    const double alpha = std::sin(w0) / (2 * q);
    const double a0 = 1 + alpha / a;
    BiquadCoefficients c;
    c.b0 = (1 + alpha * a) / a0;
    c.b1 = -2 * std::cos(w0) / a0;
    c.b2 = (1 - alpha * a) / a0;
    c.a1 = c.b1;
    c.a2 = (1 - alpha / a) / a0;
    return c;
}

// The band filters the equalizer runs for these gains at this rate: bands at or above
// the Nyquist frequency and bands at 0 dB pass unchanged.
inline std::array<BiquadCoefficients, kEqualizerBands> EqualizerFilters(double rate,
                                                                        const std::array<float, kEqualizerBands>& gains) {
    std::array<BiquadCoefficients, kEqualizerBands> filters{};
    for (int b = 0; b < kEqualizerBands; ++b)
        if (gains[b] != 0.0f && EqualizerCentre(b) < rate / 2)
            filters[b] = PeakingFilter(rate, EqualizerCentre(b), gains[b], std::sqrt(2.0));
    return filters;
}

}  // namespace sonorith::effects
