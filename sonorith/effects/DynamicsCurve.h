// The dynamics processor's static curve: output level in dB for a detected level in dB.
#pragma once

namespace sonorith::effects {

struct DynamicsCurve {
    double threshold = -20, ratio = 4, knee = 6;
    double expanderThreshold = -60, expanderRatio = 1;
    double gate = -120;  // at its lowest setting the gate is off
    static constexpr double kGateOff = -120, kGateDepth = 96;

    double Output(double x) const {
        double y = x;
        const double over = x - threshold;
        if (2 * over > knee) {
            y = threshold + over / ratio;
        } else if (knee > 0 && 2 * over >= -knee) {  // the quadratic knee joins both slopes
            const double d = over + knee / 2;
            y = x + (1 / ratio - 1) * d * d / (2 * knee);
        }
        if (x < expanderThreshold) y -= (expanderThreshold - x) * (expanderRatio - 1);
        if (gate > kGateOff && x < gate) y -= kGateDepth;
        return y;
    }
};

}  // namespace sonorith::effects
