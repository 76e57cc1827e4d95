// Where the editor program's wave view is on a picture of the screen, for tests that
// drive the program from outside: it shows once the view is laid out and painted.
#pragma once

#include <optional>

#include "tests/common/RootScreenshot.h"

namespace testcommon {

struct DisplayPlace {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
};

// The waveform display, found by the view's light blue strips: the left strip (x 0 … 20
// of the view) runs the whole height, the bottom strip (4 pixels) runs under the display
// from x 55 to the right edge.
inline std::optional<DisplayPlace> FindWaveDisplay(const ScreenPicture& p) {
    constexpr int r = 232, g = 238, b = 255;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (!p.Is(x, y, r, g, b) || p.Is(x - 1, y, r, g, b) || p.Is(x, y - 1, r, g, b)) continue;
            int bottom = y;
            while (p.Is(x, bottom, r, g, b)) ++bottom;
            if (bottom - y < 150 || !p.Is(x + 19, y + 10, r, g, b)) continue;
            const int strip = bottom - 2;
            int right = x + 60;
            if (!p.Is(right, strip, r, g, b)) continue;
            while (p.Is(right, strip, r, g, b)) ++right;
            return DisplayPlace{x + 55, y + 35, right, bottom - 4};
        }
    return std::nullopt;
}

}  // namespace testcommon
