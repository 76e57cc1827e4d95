// The level ruler's scales without drawing: one scale per channel strip (laid out
// like the display's strips), linear, decibel or logarithmic, with labelled major
// ticks that never crowd each other.
#pragma once

#include <string>
#include <vector>

namespace levelruler {

struct Settings {
    long minimum = -100;  // percent of full scale, dB or Hz, as the host means it
    long maximum = 100;
    int topMargin = 0, bottomMargin = 0, leftMargin = 0, rightMargin = 0;
    int channels = 1;
    // 0: labels on the major ticks; 1: the scale's two ends are labelled as well.
    int labelMode = 0;
    int gap = 8;  // the scale setting: pixels between channel strips
    // The values are percent of full scale, labelled in dB of that amplitude.
    bool decibel = false;
    bool horizontal = false;
    bool logarithmic = false;
};

struct Tick {
    int pixel = 0;  // along the ruler's axis, in client pixels
    double value = 0;
    bool major = false;
    std::string label;
};

struct Strip {
    int start = 0;  // first pixel along the axis
    int length = 0;
    std::vector<Tick> ticks;
};

// `labelExtent`: pixels a label needs along the axis (its height on a vertical ruler,
// about its width on a horizontal one); `charWidth` estimates label widths.
std::vector<Strip> MakeScales(const Settings& s, int width, int height, int labelExtent = 14, int charWidth = 7);

// 20·log10(|percent| / 100), the decibel label of an amplitude; "-∞" at 0.
std::string DecibelLabel(double percent);
// A number as the ruler prints it: "1k", "2.5k" for large frequencies, no trailing zeros.
std::string ValueLabel(double value, bool kilo);

}  // namespace levelruler
