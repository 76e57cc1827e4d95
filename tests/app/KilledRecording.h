// A recording left behind by a crash: a child process records into the engine's
// storage and is killed with SIGKILL while the recording is still open.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "common/engine/Wave.h"
#include "platform/com/Variant.h"
#include "platform/win/System.h"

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

struct Leftover {
    std::string audio;
    std::string peaks;
    std::vector<float> samples;  // what was recorded, every frame of it flushed
};

// A child process records `frames` frames and is killed while the recording is still
// open, as a crash would end it.
inline Leftover RecordAndKill(LONGLONG frames, int channels = 2) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        testcommon::DieWithParent(parent);
        close(fds[0]);
        CComPtr<IWaveStorage> storage;
        if (FAILED(storage.CoCreateInstance(CLSID_WaveStorage))) _exit(2);
        CComQIPtr<IWaveSink> sink(storage.p);
        storage->SetSampleFormat(32, 0);
        sink->SetFormat(44100, SHORT(channels));
        sink->Open();
        const LONGLONG tail = 100;
        for (LONGLONG at = 0; at < frames - tail; at += 4410) {
            CSafeArray block(VT_R4, ULONG(std::min<LONGLONG>(4410, frames - tail - at) * channels));
            std::vector<float> v = Pattern(at, block.size() / channels, channels);
            std::copy(v.begin(), v.end(), block.data<float>());
            sink->Write(block);
        }
        usleep(1'100'000);  // past the flush interval: the next write puts everything in the file
        CSafeArray block(VT_R4, ULONG(tail * channels));
        std::vector<float> v = Pattern(frames - tail, tail, channels);
        std::copy(v.begin(), v.end(), block.data<float>());
        sink->Write(block);
        char done = 'k';
        if (write(fds[1], &done, 1) != 1) _exit(3);
        for (;;) pause();
    }
    close(fds[1]);
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 1) << "the recording process died early";
    close(fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    Leftover left;
    for (const std::string& folder : {win::GetTempPath()}) {
        auto files = FilesStartingWith(folder, "sonavelle_audio_" + std::to_string(pid) + "_");
        if (files.size() == 1) left.audio = files[0];
    }
    left.peaks = left.audio;
    if (auto at = left.peaks.rfind("sonavelle_audio"); at != std::string::npos)
        left.peaks.replace(at, 15, "sonavelle_peaks");
    left.samples = Pattern(0, frames, channels);
    return left;
}

}  // namespace apptest
