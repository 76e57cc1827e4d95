/*
 * Builds 8-bit palette pictures. FillPalette computes the 256 colours of a palette mode, Create
 * stores them with the caller's bottom-up index rows in the bitmap, and IndexAt reads one index
 * back using the same 4-byte row stride.
 */
#include "processing/ColorMap.h"

#include <cmath>
#include <memory>

namespace {

// A normal density with its doubled variance written out, as the palette's shades were tuned.
float Density(float x, float mean, float twoVariance, float sigma) {
    const float d = x - mean;
    return std::exp(-(d * d) / twoVariance) / (sigma * float(std::sqrt(2.0 * M_PI)));
}

}  // namespace

void CColorMap::FillPalette(int mode, RGBQUAD* entries) {
    for (int i = 0; i < 256; ++i) {
        RGBQUAD& e = entries[i];
        e.rgbReserved = 0;
        // Scales 0–255 to 0–254: i = 255 gives 254, and i = 128 gives 127.
        const int v = 255 * i / 256;
        switch (mode) {
        case kSpectrum: {
            // A wavelength from 450 to about 699 nm, coloured roughly as the eye sees it.
            const float x = 450.0f + float(i) * 250.0f / 256.0f;
            e.rgbRed = BYTE(5512.5f * Density(x, 440.0f, 104515.92f, 228.6f) + 49612.5f * Density(x, 590.0f, 13122.0f, 81.0f));
            e.rgbGreen = BYTE(33750.0f * Density(x, 550.0f, 8212.4928f, 64.08f));
            e.rgbBlue = BYTE(11250.0f * Density(x, 450.0f, 2579.0562f, 35.91f));
            break;
        }
        case kAscendingGrey: e.rgbRed = e.rgbGreen = e.rgbBlue = BYTE(v); break;
        case kDescendingGrey: e.rgbRed = e.rgbGreen = e.rgbBlue = BYTE(255 - v); break;
        case kSepia:
            e.rgbRed = BYTE(v);
            // Sepia keeps red on the grey ramp and scales green and blue lower: i = 128 gives red
            // 127, green 115 and blue 100.
            e.rgbGreen = BYTE(230 * i / 256);
            e.rgbBlue = BYTE(200 * i / 256);
            break;
        default: break;
        }
    }
}

bool CColorMap::Create(int mode, int width, int height, const BYTE* picture) {
    m_nMode = mode;
    auto info = std::make_unique<BITMAPINFO256>();
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = 8;
    FillPalette(mode, info->bmiColors);
    // The palette is filled and m_nMode is recorded before the size check, so a refused size still
    // changes the mode while DeleteObject empties the map.
    if (width <= 0 || height <= 0 || !picture) {
        DeleteObject();
        return false;
    }
    // The byte count is computed in size_t, so a large height × stride does not overflow int.
    return SetBitmap(info.get(), picture, std::size_t(height) * std::size_t(Stride(width))) != FALSE;
}

BYTE CColorMap::IndexAt(int x, int y) const {
    if (IsEmpty() || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return 0;
    // Rows are Stride(width) bytes apart: width 5 gives stride 8, so (x 2, y 1) reads byte 10.
    return GetBits()[std::size_t(y) * std::size_t(Stride(GetWidth())) + std::size_t(x)];
}
