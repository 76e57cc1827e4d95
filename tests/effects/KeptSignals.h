// What a noise reduction that estimates the noise itself must keep and what it must take
// away: a held tone and music, with and without white noise 40 dB down. Shared by every
// path that estimates a profile (the editor's automatic noise reduction, the restoration
// wizard), so each is judged by one table.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace keptsignals {

constexpr double kToneHz = 440;
const double kToneAmplitude = std::pow(10.0, -8.0 / 20);  // -8 dBFS

struct Case {
    const char* name;
    bool tone;       // the held tone, else music (tones and a sweep)
    double noiseDb;  // RMS of the added white noise in dBFS; 0: none
};

inline const Case kCases[] = {
    {"held tone", true, 0},
    {"held tone with noise 40 dB down", true, -48},
    {"music with noise 40 dB down", false, -55},
};

// Interleaved frames of the case, the same on every channel but for the noise.
inline std::vector<float> Make(const Case& c, double rate, std::size_t frames, int channels) {
    std::mt19937 rng(7);
    std::normal_distribution<double> white(0, c.noiseDb < 0 ? std::pow(10.0, c.noiseDb / 20) : 0.0);
    std::vector<float> v;
    v.reserve(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double s = 0;
        if (c.tone) {
            s = kToneAmplitude * std::sin(2 * M_PI * kToneHz * t);
        } else {
            const double sweep = 2 * M_PI * (300 * t + 100 * t * t);
            s = 0.2 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t)) +
                0.15 * std::sin(2 * M_PI * 1250 * t + 1) + 0.1 * std::sin(sweep);
        }
        for (int ch = 0; ch < channels; ++ch) v.push_back(float(s + white(rng)));
    }
    return v;
}

// Channel 0 between two frames: the held tone's amplitude (least squares) and the RMS of
// what is left besides it; for music the RMS of it all.
struct Measure {
    double level;  // tone amplitude, or RMS
    double rest;   // RMS without the tone (tone cases)
};

inline Measure Take(const Case& c, const std::vector<float>& v, double rate, int channels, std::size_t from,
                    std::size_t to) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double x = v[i * std::size_t(channels)], w = 2 * M_PI * kToneHz * double(i) / rate;
        const double s = std::sin(w), co = std::cos(w);
        ss += s * s, sc += s * co, cc += co * co, xs += x * s, xc += x * co, xx += x * x;
    }
    const double n = double(to - from);
    if (!c.tone) return {std::sqrt(xx / n), 0};
    const double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    const double toneEnergy = a * xs + b * xc;
    return {std::hypot(a, b), std::sqrt(std::max(xx - toneEnergy, 0.0) / n)};
}

inline double Db(double after, double before) { return 20 * std::log10(after / before); }

}  // namespace keptsignals
