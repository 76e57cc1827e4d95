// Drawing the multitrack display into a pixel buffer, without a window: lanes, clips
// with their waveforms, crossfades, curves, markers and regions, the selection, the
// cursor and the play position, a recording track's level, the rubber band, the lanes'
// scroll bar and the overview. The window layer copies the buffer and adds the labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls/MultitrackCtrlModel.h"
#include "platform/controls/WaveDisplayRaster.h"

namespace mtdisplay {

using wavedisplay::Pixels;
using wavedisplay::Rgb;

// Where the drawing reads a clip's audio from.
class IClipPeaks {
public:
    virtual ~IClipPeaks() = default;
    // (min, max) over all channels of `columns` equal blocks of the clip's source frames
    // [first, last): out[2 · column + {0, 1}]. False draws the clip without a waveform.
    virtual bool Peaks(std::int64_t key, std::int64_t first, std::int64_t last, int columns, float* out) = 0;
};

// A text to draw, cut to `width` pixels.
struct Label {
    int x = 0, y = 0, width = 0;
    std::string text;
    Rgb colour = 0;
};

struct RenderState {
    bool playing = false;  // playing or paused: the play position shows
    std::int64_t playPosition = 0;
};

// 0xRRGGBB of a hue on the 0–240 scale at the given luminance and saturation.
Rgb HueColour(int hue, int luminance, int saturation);
// The crossfade gain of `shape` at t in [0, 1], as playback mixes it.
double CrossfadeGain(int shape, double t);

void Render(const Model& model, IClipPeaks* peaks, const RenderState& state, Pixels& out, std::vector<Label>* labels);

}  // namespace mtdisplay
