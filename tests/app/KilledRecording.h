// A recording left behind by a crash: a child process records into the engine's
// storage and is killed with SIGKILL while the recording is still open.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "common/engine/DurableSink.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "platform/com/Variant.h"
#include "platform/win/System.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Files.h"

namespace apptest {

inline std::vector<float> Pattern(LONGLONG first, LONGLONG frames, int channels) {
    std::vector<float> v(std::size_t(frames * channels));
    for (LONGLONG f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[std::size_t(f * channels + c)] = float(((first + f) * 7 + c * 13) % 2001 - 1000) / 32768.0f;
    return v;
}

inline std::vector<float> ReadAll(IUnknown* source) {
    CComQIPtr<IWaveData> data(source);
    LONG rate = 0;
    SHORT channels = 0;
    LONGLONG length = 0;
    if (!data || FAILED(data->GetFormat(&rate, &channels)) || FAILED(data->GetLength(&length))) return {};
    LONGLONG cursor = 0;
    EXPECT_EQ(data->Open(&cursor), S_OK);
    CSafeArray block(VT_R4, ULONG(length * channels));
    EXPECT_EQ(data->Read(cursor, block), S_OK);
    data->Close(cursor);
    return std::vector<float>(block.data<float>(), block.data<float>() + length * channels);
}

// Frames in the whole blocks of a storage file so far, from their headers (64-byte file
// header; 48-byte block headers, frames at byte 32, payload bytes at byte 36).
inline LONGLONG FramesInStorageFile(const std::string& path) {
    const std::string bytes = testcommon::ReadWholeFile(path);
    LONGLONG frames = 0;
    for (std::size_t at = 64; at + 48 <= bytes.size();) {
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        auto get32 = [h](int i) { return std::uint32_t(h[i] | h[i + 1] << 8 | h[i + 2] << 16 | std::uint32_t(h[i + 3]) << 24); };
        // A block counts once all of it is there ("SBLK" opens each).
        if (get32(0) != 0x4B4C4253 || at + 48 + get32(36) > bytes.size()) break;
        frames += get32(32);
        at += 48 + get32(36);
    }
    return frames;
}

struct Leftover {
    std::string audio;
    std::string peaks;
    std::vector<float> samples;  // what was recorded, every frame of it flushed
};

// A child process records `frames` frames, stops, and is killed while the recording is
// still open, as a crash would end it, once every frame has reached the file (the
// storage flushes a stalled recording by time).
inline Leftover RecordAndKill(LONGLONG frames, int channels = 2) {
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            CComPtr<IWaveStorage> storage;
            if (FAILED(storage.CoCreateInstance(CLSID_WaveStorage))) _exit(2);
            CComQIPtr<IWaveSink> sink(storage.p);
            storage->SetSampleFormat(32, 0);
            sink->SetFormat(44100, SHORT(channels));
            // As the record dialog's capture does: a take is a durable run, kept as a recording.
            CComQIPtr<IDurableSink>(storage.p)->SetDurable(TRUE);
            sink->Open();
            for (LONGLONG at = 0; at < frames; at += 4410) {
                CSafeArray block(VT_R4, ULONG(std::min<LONGLONG>(4410, frames - at) * channels));
                std::vector<float> v = Pattern(at, block.size() / channels, channels);
                std::copy(v.begin(), v.end(), block.data<float>());
                sink->Write(block);
            }
            char done = 'k';
            if (write(report, &done, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    EXPECT_GT(pid, 0);
    char c = 0;
    EXPECT_TRUE(testcommon::ReadReport(readEnd, c)) << "the recording process died early or did not finish in time";
    close(readEnd);
    // The recording goes to the temporary folder or to a folder a test made below it.
    const std::string prefix = "sonavelle_audio_" + std::to_string(pid) + "_";
    auto recorded = [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(win::GetTempPath(), ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return FramesInStorageFile(e.path().string());
        return LONGLONG(0);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recorded() < frames && std::chrono::steady_clock::now() < deadline) usleep(20'000);
    EXPECT_EQ(recorded(), frames) << "the recording never reached the file";
    testcommon::KillChild(pid);

    Leftover left;
    for (const std::string& folder : {win::GetTempPath()}) {
        auto files = FilesStartingWith(folder, prefix);
        if (files.size() == 1) left.audio = files[0];
    }
    left.peaks = PeaksPathOf(left.audio);
    left.samples = Pattern(0, frames, channels);
    return left;
}

}  // namespace apptest
