// A short WAV file written byte by byte, for tests that open a file through the
// program's own filters and need nothing else from the engine.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace testcommon {

// A mono 16-bit tone at 44100 Hz, `frames` frames long.
inline void WriteTone(const std::string& path, int frames) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(int16_t((i % 100) * 300 - 15000)));
}

}  // namespace testcommon
