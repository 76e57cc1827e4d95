// Pictures of windows on the test display: taken once the window is on screen, saved
// where a person can look at them, and loaded back to count colours (under a name of
// the process's own while the test reads it, see ShotFile).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/image.h>

#include "platform/ui/wx/WxHost.h"
#include "tests/common/ShotFile.h"
#include "tests/common/WxTestSupport.h"

namespace testcommon {

// Waits until `window` is on screen, saves its picture at `path` and gives it back.
inline wxImage ShootWindow(wxWindow* window, const std::string& path) {
    EXPECT_TRUE(PumpUntil([&] { return window && window->IsShownOnScreen(); }));
    if (!window) return {};
    window->Refresh();
    window->Update();
    SyncWithDisplay();
    const ShotFile shot(path);
    EXPECT_TRUE(SaveWindowScreenshot(window, shot.Taken()));
    wxImage image;
    EXPECT_TRUE(image.LoadFile(wxString::FromUTF8(shot.Taken().c_str()), wxBITMAP_TYPE_PNG)) << path;
    return image;
}

// What the X server shows in `window`'s rectangle once it is painted anew, saved at `path`.
inline wxImage ShootFromScreen(wxWindow* window, const std::string& path) {
    const ShotFile shot(path);
    RepaintAndSync(window);
    const wxRect r = window->GetScreenRect();
    const std::string command = "/usr/bin/import -silent -window root -crop " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                                " +repage 'png:" + shot.Taken() + "' </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return wxImage(wxString::FromUTF8(shot.Taken().c_str()), wxBITMAP_TYPE_PNG);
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
