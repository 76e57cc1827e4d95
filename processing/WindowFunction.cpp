/*
 * Fills a caller's buffer with window coefficients. The cosine-sum windows are evaluated at
 * multiples of 2π/n. The Kaiser window is scaled by 1/BesselI0(beta), so its centre is 1. BesselI0
 * uses a polynomial in (x/3.75)² below |x| = 3.75 and an exponential-times-series form above.
 */
#include "processing/WindowFunction.h"

#include <cmath>

void MakeWindowFunction(short type, float* values, int n, float parameter) {
    if (!values || n <= 0) return;
    if (type >= 1 && type <= 4) {
        // The roundings to float are part of the result: stored windows and tests compare bits.
        const float a = static_cast<float>(6.283185307179586 / n);
        const double a1 = a, a2 = 2.0 * static_cast<double>(a), a3 = 3.0 * static_cast<double>(a);
        for (int i = 0; i < n; ++i) {
            const double t1 = static_cast<float>(std::cos(static_cast<float>(i * a1)));
            const double t2 = static_cast<float>(std::cos(static_cast<float>(i * a2)));
            const double t3 = static_cast<float>(std::cos(static_cast<float>(i * a3)));
            double v = 0;
            switch (type) {
            case 1: v = 0.54 - 0.46 * t1; break;
            case 2: v = 0.5 - 0.5 * t1; break;
            case 3: v = 0.42 - 0.5 * t1 + 0.08 * t2; break;
            case 4: v = 0.35875 - 0.48829 * t1 + 0.14128 * t2 - 0.01168 * t3; break;
            }
            values[i] = static_cast<float>(v);
        }
    } else if (type == 5) {
        const double beta = parameter;
        // h is half the span. For example, n = 5 gives h = 2 and r = -1, -0.5, 0, 0.5, 1. The ends
        // get 1/I0(beta) and the middle gets 1.
        const double h = (n - 1) * 0.5;
        const double g = 1.0 / BesselI0(beta);
        for (int i = 0; i < n; ++i) {
            // One point has no width to centre on; it is the window's middle.
            const double r = h > 0 ? (i - h) / h : 0.0;
            values[i] = static_cast<float>(g * BesselI0(beta * std::sqrt(1.0 - r * r)));
        }
    }
}

double BesselI0(double x) {
    const double ax = std::fabs(x);
    // The function is even, so only |x| picks the branch; the series also squares x.
    if (ax < 3.75) {
        const double y = (x / 3.75) * (x / 3.75);
        return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
    }
    const double y = 3.75 / ax;
    return std::exp(ax) / std::sqrt(ax) *
           (0.39894228 + y * (0.01328592 + y * (0.00225319 + y * (-0.00157565 + y * (0.00916281 + y * (-0.02057706 +
            y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}
