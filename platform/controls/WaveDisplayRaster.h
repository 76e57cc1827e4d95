// Drawing the waveform display into a pixel buffer, without a window: the wave from
// per-column peaks (or the sample line when frames are wider than a few pixels), the
// selection with its grid, cursor, markers, regions and the scroll bar. The window
// layer copies the buffer to the screen and adds the texts it is handed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls/WaveDisplayModel.h"

namespace wavedisplay {

using Rgb = std::uint32_t;  // 0xRRGGBB

struct Pixels {
    int width = 0, height = 0;
    std::vector<Rgb> data;
    void Resize(int w, int h);
    Rgb At(int x, int y) const { return data[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    void Fill(int x0, int y0, int x1, int y1, Rgb c);  // [x0, x1) × [y0, y1), clipped
    void Blend(int x0, int y0, int x1, int y1, Rgb c, int alpha);  // alpha 0–256
    void VSpan(int x, int y0, int y1, Rgb c);  // inclusive, either order
    void HSpan(int x0, int x1, int y, Rgb c);  // [x0, x1)
    void Line(int x0, int y0, int x1, int y1, Rgb c);
    void Dashed(int x, int y0, int y1, Rgb c, int on, int off);  // a vertical dashed line
};

struct Palette {
    Rgb background = 0xE8EEFF;  // around the strips and between them
    Rgb strip = 0xFBFCFF;
    Rgb frame = 0x7896B4;
    Rgb centreLine = 0xC3CEE2;
    Rgb levelLine = 0xE9EEF6;
    Rgb wave = 0x2E548C;
    Rgb selection = 0x3A5A8C;
    Rgb selectionWave = 0xE8EEFF;
    Rgb selectionOtherChannel = 0xD3DDEE;  // selected range in a channel that is not selected
    Rgb grid = 0x8CA5CC;
    Rgb cursor = 0x1C2430;
    Rgb playCursor = 0xE0502A;
    Rgb marker = 0xE08A00;
    Rgb region = 0xF4CF86;
    Rgb zoomBand = 0x7896B4;
    Rgb scrollTrack = 0xE8EEFF;
    Rgb scrollThumb = 0x9FB3CC;
};

// Where the drawing reads the audio from.
class IWaveSource {
public:
    virtual ~IWaveSource() = default;
    // (min, max) per column and channel of `columns` equal blocks of `range`:
    // out[(column · channels + channel) · 2 + {0, 1}].
    virtual bool Peaks(FrameRange range, int columns, int channels, float* out) = 0;
    // `count` interleaved frames from `first`; frames outside the wave read as 0.
    virtual bool Samples(std::int64_t first, std::int64_t count, int channels, float* out) = 0;
};

struct TextItem {
    int x = 0, y = 0;  // top left
    std::string text;
    Rgb colour = 0;
    Rgb back = 0;
};

struct RenderState {
    int gridLines = 0;
    bool playing = false;
    std::int64_t playPosition = 0;
    Palette palette;
};

// Frames per pixel below which the display reads samples and draws the sample line.
constexpr double kSampleLineBelow = 4.0;

// Draws the whole display as `model` says into `out` (resized to the model's size).
// Reading failures draw the affected range as silence.
void Render(const WaveDisplayModel& model, IWaveSource* source, const RenderState& state, Pixels& out,
            std::vector<TextItem>* texts);

}  // namespace wavedisplay
