// The time ruler's scale without drawing: which ticks fall into the visible range in
// each time format, which of them carry a label, and the label texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/TimeFormat.h"
#include "platform/controls/WaveDisplayModel.h"

namespace timeruler {

// The ruler labels its ticks in the time display modes.
using timeformat::Mode;
using enum timeformat::Mode;

struct Format {
    std::int32_t mode = kHoursMinutesSeconds;
    std::int64_t sampleRate = 44100;
    std::int64_t beatsPerBar = 4;
    std::int64_t samplesPerBeat = 22050;
};

// A step between ticks as an exact fraction of frames (num / den).
struct Step {
    std::int64_t num = 1;
    std::int64_t den = 1;
    bool labelled = true;  // steps finer than the format's smallest unit only mark frames
    double Frames() const { return double(num) / double(den); }
};

struct Tick {
    std::int64_t frame = 0;  // the first frame at or after the tick's exact time
    int pixel = 0;
    bool major = false;
    std::string label;  // major ticks only
};

// Candidate steps of a format, smallest first; each is a whole multiple of the one
// before it where the format allows (so minor ticks fall on major ones).
std::vector<Step> CandidateSteps(const Format& f);

// The label of a frame position in the format; empty in an unknown mode.
std::string Label(const Format& f, std::int64_t frame);

struct Scale {
    Step major, minor;
    std::vector<Tick> ticks;  // in frame order; a major tick replaces the minor one there
};

// Ticks for `view` spread over `width` pixels. Labels are estimated at `charWidth`
// pixels a character and never overlap: the major step is the smallest candidate
// whose spacing leaves room for a label; minor ticks are at least 6 pixels apart.
Scale MakeScale(const Format& f, wavedisplay::FrameRange view, int width, int charWidth = 7);

}  // namespace timeruler
