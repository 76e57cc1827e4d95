/*
 * Maps a parameter's value to a fader position and back, and to the text of its field and back.
 * FaderPosition and ValueAtPosition both split the range into FaderSteps positions: FaderPosition
 * goes through Fraction, and ValueAtPosition applies its inverse. Both use a log scale only when
 * the table asks for one and the minimum is positive. FormatValue writes a decimal comma, and
 * ParseValue accepts either a comma or a point.
 */
#include "effectpages/ParameterScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/win/Text.h"

namespace effectpages {

using sonorith::effects::ParamKind;
using sonorith::effects::ParamScale;

namespace {

// The log of value / minimum needs a positive minimum, so a log parameter whose minimum is zero or
// less is treated as linear.
bool Logarithmic(const ParamInfo& info) { return info.scale == ParamScale::Log && info.minimum > 0; }

// Where on the scale a value lies, 0 … 1.
double Fraction(const ParamInfo& info, double value) {
    value = std::clamp(value, double(info.minimum), double(info.maximum));
    // An empty or inverted range has no position but the start, and this check also keeps the
    // divisions below from dividing by zero.
    if (info.maximum <= info.minimum) return 0;
    // Example: with minimum 20 and maximum 20000, a value of 632 gives log(31.6) / log(1000) ≈
    // 0.5, the middle of the fader.
    if (Logarithmic(info)) return std::log(value / info.minimum) / std::log(double(info.maximum) / info.minimum);
    return (value - info.minimum) / (double(info.maximum) - info.minimum);
}

}  // namespace

LONG FaderSteps(const ParamInfo& info) {
    const double span = double(info.maximum) - info.minimum;
    if (span <= 0) return 1;
    // Non-continuous kinds get one position per whole value: a range of 0 to 10 gives 10 steps,
    // which is 11 positions.
    if (info.kind != ParamKind::Continuous) return std::max<LONG>(1, LONG(std::lround(span)));
    // Example: 0 to 1 with step 0.01 gives 100 steps, while step 0.0001 would give 10000 and is
    // clipped to kMaxFaderSteps. A log scale ignores the step, because even steps in value fall
    // unevenly along its fader.
    if (info.step > 0 && !Logarithmic(info)) return std::clamp<LONG>(LONG(std::lround(span / info.step)), 1, kMaxFaderSteps);
    return kMaxFaderSteps;
}

LONG FaderPosition(const ParamInfo& info, float value) {
    // A NaN would carry through Fraction into lround, so the table's initial value is placed
    // instead.
    if (std::isnan(value)) value = info.initial;
    return LONG(std::lround(Fraction(info, value) * FaderSteps(info)));
}

float ValueAtPosition(const ParamInfo& info, LONG position) {
    const double f = std::clamp(double(position) / FaderSteps(info), 0.0, 1.0);
    double v = Logarithmic(info) ? info.minimum * std::pow(double(info.maximum) / info.minimum, f)
                                 : info.minimum + f * (double(info.maximum) - info.minimum);
    // Rounding after the mapping keeps integer parameters on whole values, even on a log scale.
    if (info.kind != ParamKind::Continuous) v = std::round(v);
    return float(std::clamp(v, double(info.minimum), double(info.maximum)));
}

std::string FormatValue(const ParamInfo& info, float value) {
    int decimals = 0;
    if (info.kind == ParamKind::Continuous) {
        if (info.step > 0) {
            // As many as the step has: 1 → 0, 0.1 → 1, 0.01 → 2.
            for (double s = info.step; decimals < 3 && std::fabs(s - std::round(s)) > 1e-6; s *= 10) ++decimals;
        } else if (info.scale == ParamScale::Decibel) {
            decimals = 1;
        } else {
            const double a = std::fabs(value);
            // Example: 123.4 gives "123", 12.34 gives "12,3" and 1.234 gives "1,23".
            decimals = a >= 100 ? 0 : a >= 10 ? 1 : 2;
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, double(value));
    std::string s = text;
    // Drops the minus sign when the text is all zeros. For example, −0.004 with two decimals
    // prints "-0.00" and becomes "0,00".
    if (s.starts_with("-") && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

bool ParseValue(const std::string& text, float* value) {
    std::string s(win::Trim(text));
    if (s.empty()) return false;
    // from_chars reads only a point and rejects a leading plus, so the comma is turned into a
    // point and the plus is removed.
    std::replace(s.begin(), s.end(), ',', '.');
    if (s.starts_with("+")) s.erase(0, 1);
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Refuses trailing text such as "3 dB" and the infinities and NaN that from_chars can parse.
    // On failure *value is left unchanged.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

}  // namespace effectpages
