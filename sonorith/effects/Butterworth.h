// Second-order Butterworth low- and high-pass sections (two in a row: Linkwitz-Riley).
#pragma once

#include <cmath>

namespace sonorith::effects {

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    static Biquad Butterworth(double frequency, double rate, bool high) {
        const double w = 2 * M_PI * frequency / rate;
        const double alpha = std::sin(w) / (2 * M_SQRT1_2);
        const double c = std::cos(w), a0 = 1 + alpha;
        Biquad q;
        q.b1 = (high ? -(1 + c) : 1 - c) / a0;
        q.b0 = q.b2 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
        q.a1 = -2 * c / a0;
        q.a2 = (1 - alpha) / a0;
        return q;
    }
};

// Transposed direct form II state of one section.
struct Section {
    double z1 = 0, z2 = 0;
    double Step(const Biquad& q, double x) {
        const double y = q.b0 * x + z1;
        z1 = q.b1 * x - q.a1 * y + z2;
        z2 = q.b2 * x - q.a2 * y;
        return y;
    }
};

// Fourth order: two equal sections.
struct LinkwitzRiley {
    Section sections[2];
    double Step(const Biquad& q, double x) { return sections[1].Step(q, sections[0].Step(q, x)); }
};

}  // namespace sonorith::effects
