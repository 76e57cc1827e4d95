// One channel's picture of a spectrogram or wavelet analysis: 8-bit palette indices
// (0 = the minimum level, 255 = the maximum), bottom-up rows padded to 4 bytes, row 0
// the lowest frequency; with the palette it is drawn in and the frequencies it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Bitmap.h"

class CColorMap : public CDIBSectionLite {
public:
    // 0 colour spectrum, 1 ascending grey, 2 descending grey, 3 sepia.
    enum Palette { kSpectrum = 0, kAscendingGrey = 1, kDescendingGrey = 2, kSepia = 3 };

    CColorMap() = default;

    // The picture holds height × Stride(width) bytes. False (the map empty) for a size
    // the bitmap refuses.
    bool Create(int mode, int width, int height, const BYTE* picture);
    // The 256 entries of `mode`; another mode leaves the colours as they are.
    static void FillPalette(int mode, RGBQUAD* entries);
    static int Stride(int width) { return (width + 3) & ~3; }

    int GetPaletteMode() const { return m_nMode; }
    // The palette index at column x, row y counted from the bottom; 0 outside.
    BYTE IndexAt(int x, int y) const;

    int m_nMinFrequency = 0;
    int m_nMaxFrequency = 100;
    bool m_bLogarithmic = false;

private:
    int m_nMode = 0;
};
