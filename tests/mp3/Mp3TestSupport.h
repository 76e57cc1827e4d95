// What the MP3 export tests share: the export object, a settings key, signals whose
// 16-bit conversion is exact, and reading MP3 frame headers and the Info frame.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Registry.h"
#include "mp3bridge/LameConfig.h"
#include "mp3bridge/LameExport.h"
#include "tests/filters/FilterTestUtil.h"

namespace mp3test {

inline CComPtr<IExportFilter> NewExport() {
    CComPtr<IExportFilter> filter;
    encodrel::CreateLameExport(IID_IExportFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

// The five shared settings as DWORD values (before the object is made).
struct Settings {
    DWORD bitrate = 128, vbr = 0, maxBitrate = 256, mode = 0, quality = 5;
};
inline void StoreSettings(const Settings& s) {
    CRegistry key;
    key.Open(HKEY_CURRENT_USER, encodrel::kSettingsKey, false);
    key.SetDword("Bitrate", s.bitrate);
    key.SetDword("VariableBitrate", s.vbr);
    key.SetDword("MaxBitrate", s.maxBitrate);
    key.SetDword("StereoMode", s.mode);
    key.SetDword("VBRQuality", s.quality);
}

// Interleaved floats k / 32767 (k an integer), so the conversion gives exactly k: two
// tones and a little noise, different in each channel.
inline std::vector<std::int16_t> TonePcm(std::int64_t frames, int channels) {
    std::vector<std::int16_t> out(std::size_t(frames * channels));
    std::uint32_t seed = 12345;
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
            const double x = 0.45 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * double(f) / 44100.0) +
                             0.2 * std::sin(2 * M_PI * 3150.0 * double(f) / 44100.0 + c) + 0.02 * noise;
            out[std::size_t(f * channels + c)] = std::int16_t(std::lround(x * 32767.0));
        }
    return out;
}
inline std::vector<float> ToFloats(const std::vector<std::int16_t>& pcm) {
    std::vector<float> out(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = float(pcm[i]) / 32767.0f;
    return out;
}

struct FrameHeader {
    int bitrate = 0;  // kbit/s
    int rate = 0;
    int mode = 0;     // 0 stereo, 1 joint, 2 dual, 3 mono
    std::size_t bytes = 0;
};

// The MPEG-1 Layer III frame header at `at`, or bytes 0 when there is none.
inline FrameHeader ReadHeader(const std::string& file, std::size_t at) {
    static const int kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kFrequencies[] = {44100, 48000, 32000, 0};
    FrameHeader h;
    if (at + 4 > file.size()) return h;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(file[at + i]); };
    if (b(0) != 0xFF || (b(1) & 0xFE) != 0xFA) return h;  // sync, MPEG-1, Layer III
    h.bitrate = kRates[b(2) >> 4];
    h.rate = kFrequencies[(b(2) >> 2) & 3];
    h.mode = b(3) >> 6;
    if (!h.bitrate || !h.rate) return h;
    h.bytes = std::size_t(144000 * h.bitrate / h.rate + ((b(2) >> 1) & 1));
    return h;
}

// The frames of a file from offset 0 up to `end`; stops at the first byte that is no frame.
inline std::vector<FrameHeader> Frames(const std::string& file, std::size_t end) {
    std::vector<FrameHeader> frames;
    for (std::size_t at = 0; at < end;) {
        const FrameHeader h = ReadHeader(file, at);
        if (!h.bytes) break;
        frames.push_back(h);
        at += h.bytes;
    }
    return frames;
}

// The Info (or Xing) frame at the start of the file with its LAME extension.
struct InfoFrame {
    std::string kind;  // "Info" (constant rate) or "Xing"
    std::uint32_t frames = 0;
    int delay = -1, padding = -1;
};
inline InfoFrame ReadInfo(const std::string& file) {
    InfoFrame info;
    const FrameHeader h = ReadHeader(file, 0);
    if (!h.bytes) return info;
    const std::size_t at = 4 + (h.mode == 3 ? 17 : 32);
    if (file.size() < at + 120 + 24) return info;
    info.kind = file.substr(at, 4);
    const auto u = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(file[i])); };
    if (u(at + 7) & 1) info.frames = u(at + 8) << 24 | u(at + 9) << 16 | u(at + 10) << 8 | u(at + 11);
    const std::size_t lame = at + 120;  // behind flags, frames, bytes, TOC and quality
    if (file.compare(lame, 4, "LAME") != 0) return info;
    const std::size_t dp = lame + 21;
    info.delay = int(u(dp) << 4 | u(dp + 1) >> 4);
    info.padding = int((u(dp + 1) & 0x0F) << 8 | u(dp + 2));
    return info;
}

}  // namespace mp3test
