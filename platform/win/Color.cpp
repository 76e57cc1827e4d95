/*
 * Converts between 0x00BBGGRR colours and hue, luminance and saturation on a 0 to 240 scale, using
 * integer arithmetic that rounds at each division. ColorHLSToRGB builds two luminance bounds and
 * takes each channel from HueToChannel at hue offsets of plus a third, zero and minus a third of
 * the circle. ColorRGBToHLS derives luminance and saturation from the largest and smallest
 * channels, and hue from which channel is largest.
 */
#include "platform/win/Color.h"

#include <algorithm>

namespace win {

namespace {
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
// 160, the hue given to greys, where hue has no meaning.
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// One channel from the two luminance bounds and a hue, in integer steps with rounding.
int HueToChannel(int low, int high, int hue) {
    // Callers pass hues from -80 to 320, so one wrap in each direction brings the value back into
    // 0 to 240.
    if (hue < 0) hue += kHlsMax;
    if (hue > kHlsMax) hue -= kHlsMax;
    // The rising sixth of the circle, 0 to 40. The middle segment gives high up to 120, the
    // falling segment runs from 120 to 160, and the rest gives low.
    if (hue < kHlsMax / 6) return low + ((high - low) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2) return high;
    if (hue < kHlsMax * 2 / 3) return low + ((high - low) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    return low;
}

int Clamp(int v, int high) { return std::clamp(v, 0, high); }
}  // namespace

DWORD ColorHLSToRGB(WORD hueIn, WORD luminanceIn, WORD saturationIn) {
    const int hue = Clamp(hueIn, kHlsMax), lum = Clamp(luminanceIn, kHlsMax), sat = Clamp(saturationIn, kHlsMax);
    int r, g, b;
    if (sat == 0) {
        // A grey: lum 240 gives (240 × 255) / 240 = 255 in every channel.
        r = g = b = lum * kRgbMax / kHlsMax;
    } else {
        // For hue 0, lum 120 and sat 240: high = (120 × 480 + 120) / 240 = 240 and low = 0. Red at
        // hue 80 gives 255, green at 0 gives 0 and blue at -80 (wrapped to 160) gives 0, so the
        // result is 0x0000FF.
        const int high = lum <= kHlsMax / 2 ? (lum * (kHlsMax + sat) + kHlsMax / 2) / kHlsMax
                                            : lum + sat - (lum * sat + kHlsMax / 2) / kHlsMax;
        const int low = 2 * lum - high;
        auto channel = [&](int h) { return (HueToChannel(low, high, h) * kRgbMax + kHlsMax / 2) / kHlsMax; };
        r = channel(hue + kHlsMax / 3);
        g = channel(hue);
        b = channel(hue - kHlsMax / 3);
    }
    r = Clamp(r, kRgbMax), g = Clamp(g, kRgbMax), b = Clamp(b, kRgbMax);
    // Red goes in the low byte and blue in the third byte.
    return DWORD(r) | DWORD(g) << 8 | DWORD(b) << 16;
}

void ColorRGBToHLS(DWORD rgb, WORD* hueOut, WORD* luminanceOut, WORD* saturationOut) {
    const int r = int(rgb & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb >> 16 & 0xFF);
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    // Pure red (255, 0, 0): (255 × 240 + 255) / 510 = 120.
    const int lum = ((high + low) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    int hue = kUndefinedHue, sat = 0;
    if (high != low) {
        const int span = high - low;
        // The divisor is the sum of the extremes at or below half luminance, and its complement
        // above. For pure red: (255 × 240 + 127) / 255 = 240.
        sat = lum <= kHlsMax / 2 ? (span * kHlsMax + (high + low) / 2) / (high + low)
                                 : (span * kHlsMax + (2 * kRgbMax - high - low) / 2) / (2 * kRgbMax - high - low);
        const int rDelta = ((high - r) * (kHlsMax / 6) + span / 2) / span;
        const int gDelta = ((high - g) * (kHlsMax / 6) + span / 2) / span;
        const int bDelta = ((high - b) * (kHlsMax / 6) + span / 2) / span;
        // The largest channel picks the sector centred on 0, 80 or 160. For pure red, gDelta and
        // bDelta are both 40, so the hue is 0.
        if (r == high)
            hue = bDelta - gDelta;
        else if (g == high)
            hue = kHlsMax / 3 + rDelta - bDelta;
        else
            hue = kHlsMax * 2 / 3 + gDelta - rDelta;
        if (hue < 0) hue += kHlsMax;
        if (hue > kHlsMax) hue -= kHlsMax;
    }
    // A null output pointer means the caller does not want that value.
    if (hueOut) *hueOut = WORD(hue);
    if (luminanceOut) *luminanceOut = WORD(lum);
    if (saturationOut) *saturationOut = WORD(sat);
}

}  // namespace win
