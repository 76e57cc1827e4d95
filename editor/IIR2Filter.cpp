/*
 * Implements a second-order recursive filter. It has five coefficients, shared by Process, which
 * runs the filter sample by sample, and GetResponse, which evaluates its transfer function at a
 * complex point. DesignHighPass and DesignRIAA overwrite the coefficients using rate_, so
 * SetSampleRate must come before a design call for a new rate to apply.
 */
#include "editor/IIR2Filter.h"

#include <algorithm>
#include <cmath>
#include <complex>

void CIIR2Filter::SetSampleRate(int rate) {
    // The coefficients stay those of the old rate until the owner designs again.
    rate_ = rate;
    Reset();
}

void CIIR2Filter::Reset() {
    y1_ = y2_ = 0.0;
    x1_ = x2_ = 0.0f;
}

// Direct form: the last two inputs and outputs feed back. The denominator coefficients are
// subtracted, which matches the 1 + a1·w + a2·w² that GetResponse evaluates.
float CIIR2Filter::Process(float sample, int, int) {
    const double x = sample;
    const double y = (x * b0_ + x1_ * b1_ + x2_ * b2_) - (a1_ * y1_ + a2_ * y2_);
    y2_ = y1_;
    y1_ = y;
    x2_ = x1_;
    x1_ = sample;
    return static_cast<float>(y);
}

void CIIR2Filter::DesignHighPass(float cutOff) {
    const float fs = static_cast<float>(rate_);
    const float limit = 0.49f * fs;
    // The cut-off is clamped to between 1 Hz and 0.49 of the rate, keeping the tangent finite.
    const float m = std::min(cutOff, limit);
    const float fc = m < 1.0f ? 1.0f : m;
    const float k = static_cast<float>(std::tan(static_cast<float>(fc * 3.1415927f / fs)));
    const double g = static_cast<double>(1.4142135f) * k;
    const double q = static_cast<double>(k) * k;
    const double h = 1.0 / (q + (g + 1.0));
    // The numerator h, −2h, h sums to zero, so the response at w = 1 (0 Hz) is exactly zero.
    b0_ = h;
    b1_ = -2.0 * h;
    b2_ = h;
    a1_ = h * ((q - 1.0) * 2.0);
    a2_ = h * (q + (1.0 - g));
}

void CIIR2Filter::DesignRIAA(float poleLow, float zero, float poleHigh) {
    const float fs = static_cast<float>(rate_);
    auto pole = [fs](float f) {
        // tau is about 1/(2πf), the time constant of a corner at f Hz. Each pole value then lies
        // between 0 and 1 for positive rates and frequencies.
        const float tau = 0.159159f / f;
        return static_cast<float>(fs * tau / (fs * tau + 1.0f));
    };
    const double p1 = pole(poleLow), p2 = pole(zero), p3 = pole(poleHigh);
    b0_ = 1.0 - p3;
    b1_ = (p3 - 1.0) * p2;
    b2_ = 0.0;
    // The denominator is (1 − p1·w)(1 − p3·w) multiplied out.
    a1_ = -(p1 + p3);
    a2_ = p1 * p3;
}

std::pair<float, float> CIIR2Filter::GetResponse(float re, float im, int, int) {
    // In double with the double coefficients: near w = 1 a low cut-off's numerator and
    // denominator are differences of nearly equal numbers, and single precision gives 0 there.
    const std::complex<double> w(re, im), w2 = w * w;
    const std::complex<double> d = 1.0 + a1_ * w + a2_ * w2;
    const std::complex<double> n = b0_ + b1_ * w + b2_ * w2;
    const std::complex<double> h = n / d;
    return {static_cast<float>(h.real()), static_cast<float>(h.imag())};
}
