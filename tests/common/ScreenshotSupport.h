// Pictures of windows on the test display: taken once the window is on screen, saved
// where a person can look at them, and loaded back to count colours.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/image.h>

#include "platform/ui/wx/WxHost.h"
#include "tests/common/WxTestSupport.h"

namespace testcommon {

// Waits until `window` is on screen, saves its picture at `path` and gives it back.
inline wxImage ShootWindow(wxWindow* window, const std::string& path) {
    EXPECT_TRUE(PumpUntil([&] { return window && window->IsShownOnScreen(); }));
    if (!window) return {};
    window->Refresh();
    window->Update();
    SyncWithDisplay();
    std::filesystem::remove(path);
    EXPECT_TRUE(SaveWindowScreenshot(window, path));
    wxImage image;
    EXPECT_TRUE(image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG)) << path;
    return image;
}

// How many pixels of the picture have this colour, within `tolerance` per component.
inline int CountPixels(const wxImage& image, unsigned char r, unsigned char g, unsigned char b, int tolerance = 8) {
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (std::abs(image.GetRed(x, y) - r) < tolerance && std::abs(image.GetGreen(x, y) - g) < tolerance &&
                std::abs(image.GetBlue(x, y) - b) < tolerance)
                ++n;
    return n;
}

}  // namespace testcommon
