// The whole test display as a picture: saved as a PNG where a person can look at it and
// read back as RGB through ImageMagick, for test programs that link no image library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/ShotFile.h"
#include "tests/common/Shell.h"

namespace testcommon {

struct ScreenPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool Is(int x, int y, int r, int g, int b) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const unsigned char* p = At(x, y);
        return p[0] == r && p[1] == g && p[2] == b;
    }
    const unsigned char* At(int x, int y) const { return &rgb[std::size_t(y * width + x) * 3]; }
};

// A binary PPM ("P6 width height 255" and RGB bytes); empty when it is not one.
inline ScreenPicture ReadPpm(const std::string& path) {
    ScreenPicture picture;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> picture.width >> picture.height >> max;
    in.get();
    if (magic != "P6" || max != 255 || picture.width <= 0 || picture.height <= 0) return ScreenPicture{};
    picture.rgb.resize(std::size_t(picture.width) * std::size_t(picture.height) * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
    return picture;
}

// Saves the screen as <folder>/<name>.png and reads it back (see ShotFile).
inline ScreenPicture ShootRootWindow(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    const ShotFile png(folder + "/" + name + ".png"), ppm(folder + "/" + name + ".ppm");
    RunCommand("import -silent -window root 'png:" + png.Taken() + "'");
    RunCommand("convert '" + png.Taken() + "' 'ppm:" + ppm.Taken() + "'");
    ScreenPicture picture = ReadPpm(ppm.Taken());
    std::filesystem::remove(ppm.Taken());
    return picture;
}

}  // namespace testcommon
