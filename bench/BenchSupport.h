// Fixtures the benchmarks share: made engine objects, a long 16-bit WAV file of
// music-like content, and stored audio from a repeated block.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/engine/Wave.h"

namespace bench {

template <class T>
CComPtr<T> Create(REFCLSID clsid) {
    CComPtr<T> p;
    p.CoCreateInstance(clsid);
    return p;
}

// A 16-bit PCM WAV at `path`: two tones, a slow 3 Hz wave and a little noise. False (and
// no file) when it cannot be written.
inline bool WriteMusicWave(const std::string& path, int rate, int channels, long long frames) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<unsigned char> h;
    auto put = [&h](unsigned v, int bytes) {
        for (int i = 0; i < bytes; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto tag = [&h](const char* t) { h.insert(h.end(), t, t + 4); };
    const unsigned dataBytes = unsigned(frames * channels * 2);
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(unsigned(channels), 2);
    put(unsigned(rate), 4);
    put(unsigned(rate * channels * 2), 4);
    put(unsigned(channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    std::vector<short> block(std::size_t(rate) * std::size_t(channels));
    unsigned noise = 1;
    for (long long done = 0; ok && done < frames; done += rate) {
        const long long n = std::min<long long>(rate, frames - done);
        for (long long i = 0; i < n; ++i) {
            const double t = double(done + i) / rate;
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double x = 0.4 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.1 * std::sin(2 * M_PI * 3.1 * t) +
                                 0.05 * (double(noise >> 8) / double(1 << 24) - 0.5);
                block[std::size_t(i * channels + c)] = short(std::lrint(x * 32767));
            }
        }
        const std::size_t count = std::size_t(n * channels);
        ok = std::fwrite(block.data(), sizeof(short), count, f) == count;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

// 16-bit stored audio of `frames` frames: `block` (interleaved floats) written again
// and again, the last time cut short.
inline CComPtr<IWaveData> StoreRepeated(CSafeArray& block, LONG rate, SHORT channels, LONGLONG frames) {
    auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    storage->SetSampleFormat(16, 0);
    sink->SetFormat(rate, channels);
    sink->Open();
    const LONGLONG chunk = LONGLONG(block.size()) / channels;
    for (LONGLONG done = 0; done < frames; done += chunk) {
        if (frames - done < chunk) {
            SAFEARRAYBOUND last{ULONG(channels * (frames - done)), 0};
            SafeArrayRedim(block, &last);
        }
        sink->Write(block);
    }
    sink->Close();
    CComPtr<IWaveData> audio;
    storage->GetWave(&audio);
    return audio;
}

}  // namespace bench
