// The rounding of samples to integers that the engine's storage and the filters'
// conversions share: header only, as the filters do not link the engine.
#pragma once

// x + ½ rounded down to an even integer on a tie, for |x| < 2^51, inline (the
// library's rounding functions are calls that keep loops from being vectorised).
inline double RoundHalfEven(double x) {
    constexpr double kShift = 6755399441055744.0;  // 1.5 · 2^52: the sum has no fraction bits
    return (x + kShift) - kShift;
}
