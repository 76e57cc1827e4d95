// The fade shapes, shared with the tests that check them.
#pragma once

#include <cmath>

namespace sonorith::effects {

enum class FadeMode { In = 0, Out = 1, InAndOut = 2 };
enum class FadeShape { Linear = 0, EqualPower = 1, Logarithmic = 2 };

// The gain of a fade-in at progress p in [0, 1]; a fade-out uses 1 − p.
inline double FadeGain(FadeShape shape, double p) {
    switch (shape) {
    case FadeShape::EqualPower: return std::sin(p * M_PI / 2);
    case FadeShape::Logarithmic: return std::pow(10.0, -60.0 * (1.0 - p) / 20.0);  // linear in dB from −60
    case FadeShape::Linear: break;
    }
    return p;
}

}  // namespace sonorith::effects
