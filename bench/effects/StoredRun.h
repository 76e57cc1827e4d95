// What the effect benchmarks share: a 48 kHz stereo 16-bit WAV made in the run's folder
// and imported into storage once, and a run that reads the stored audio block by block,
// hands each block to a processor and writes what comes out into a new 16-bit storage.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Transform.h"
#include "common/engine/Wave.h"
#include "sonorith/filters/FilterClasses.h"

namespace effectbench {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr LONGLONG kBlockFrames = 16384;  // as the transform task hands them

// The music fixture of `frames` frames in 16-bit storage, made and imported on the first
// call (later calls give the same audio); null when that fails.
inline IWaveData* StoredMusic(const std::string& folder, long long frames) {
    static CComPtr<IWaveData> wave = [&]() -> CComPtr<IWaveData> {
        const std::string path = folder + "/music.wav";
        if (!bench::WriteMusicWave(path, kRate, kChannels, frames)) return nullptr;
        CComPtr<IImportFilter> filter = bench::Create<IImportFilter>(CLSID_WaveImport);
        CComPtr<IWaveStorage> storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        if (!filter || !sink || filter->Open(CComBSTR(path.c_str()), sink) != S_OK) return nullptr;
        storage->SetSampleFormat(16, 0);
        CComPtr<IWaveData> w;
        if (testcommon::RunEngineTask(filter) != S_OK || storage->GetWave(&w) != S_OK) return nullptr;
        return w;
    }();
    return wave;
}

// Takes one block of interleaved frames; `out` gets a new array, or stays empty when the
// block was worked on in place. A failure stops the run.
using BlockProcessor = std::function<HRESULT(SAFEARRAY* block, CSafeArray& out)>;
// The rest at the end of the stream into `tail` (left empty for none).
using TailProcessor = std::function<void(CSafeArray& tail)>;

// Stored audio through the processors into a new 16-bit storage; the frames written, -1
// on a failure.
inline LONGLONG ProcessIntoStorage(IWaveData* source, const BlockProcessor& process, const TailProcessor& drain) {
    auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    storage->SetSampleFormat(16, 0);
    sink->SetFormat(kRate, kChannels);
    sink->Open();
    LONGLONG cursor = 0, length = 0, written = 0;
    source->GetLength(&length);
    source->Open(&cursor);
    auto write = [&](SAFEARRAY* block) {
        if (SafeArrayElementCount(block) == 0) return;
        sink->Write(block);
        written += SafeArrayElementCount(block) / kChannels;
    };
    for (LONGLONG at = 0; at < length; at += kBlockFrames) {
        CSafeArray block(VT_R4, ULONG(std::min(kBlockFrames, length - at) * kChannels));
        source->Read(cursor, block);
        CSafeArray out;
        if (FAILED(process(block, out))) return -1;
        write(out ? out : block);
    }
    CSafeArray tail;
    drain(tail);
    if (tail) write(tail);
    source->Close(cursor);
    sink->Close();
    return written;
}

// The same with one of the engine's effects, reset first.
inline LONGLONG ProcessIntoStorage(IWaveData* source, IAudioTransform* effect) {
    effect->Reset();
    return ProcessIntoStorage(
        source, [effect](SAFEARRAY* block, CSafeArray& out) { return effect->Process(block, &out); },
        [effect](CSafeArray& tail) { effect->Drain(&tail); });
}

// The main of an effect benchmark program: the audio's length (SONAVELLE_BENCH_MINUTES,
// else `minutes`) into `frames`, a private folder `name` into `folder`, the engine's
// classes, the benchmarks, then `report` with their times; the folder goes at the end.
inline int RunBenchmarks(int argc, char** argv, const char* name, long long minutes, std::string& folder,
                         long long& frames, const std::function<void(const bench::RatioReporter&)>& report) {
    frames = bench::MinutesFromEnvironment(minutes) * 60 * kRate;
    folder = bench::MakePrivateFolder(name);
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of audio\n", frames / kRate / 60);
    report(reporter);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    benchmark::Shutdown();
    return 0;
}

}  // namespace effectbench
