// The processing tasks on a two-hour 48 kHz stereo 16-bit WAV opened into a document:
// peak normalize to -1 dB beside "sox gain -n -1", the 48 → 44.1 kHz conversion to 16
// bits with dithering beside "sox rate -v … dither -s", and the transform task with the
// volume effect beside a plain loop doing the normalize's applying pass (the task's
// overhead). SONAVELLE_BENCH_MINUTES shortens the audio. Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Effects.h"
#include "editor/AudioDoc.h"
#include "platform/win/Registry.h"
#include "processing/BasicTasks.h"
#include "processing/ConvertFormatTask.h"
#include "processing/TransformTask.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/doc/DocHarness.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
long long gFrames = 0;
std::string gFolder;
std::string gWave;

using Ui = dochar::HeadlessDocUi;

// The fixture in a document, opened once.
CAudioDoc* Doc() {
    static Ui ui;
    static std::unique_ptr<CAudioDoc> doc = [] {
        auto d = std::make_unique<CAudioDoc>();
        d->m_bAutoDelete = false;
        return d->OnOpenDocument(gWave) ? std::move(d) : nullptr;
    }();
    return doc.get();
}

// Takes the stored result away, as the document would.
void DropResult(CAudioDoc* doc) {
    CComPtr<IWaveData> audio;
    doc->GetStorage()->GetWave(&audio);
}

void BM_NormalizeTask(benchmark::State& state) {
    CAudioDoc* doc = Doc();
    if (!doc) return state.SkipWithError("the document did not open");
    doc->GetStorage()->SetSampleFormat(16, WAVE_DITHER_NONE);
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    for (auto _ : state) {
        CNormalizeTask task(doc->GetWave(), sink, 0, gFrames, 3, float(std::pow(10.0, -1.0 / 20.0)), false);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the task failed");
        DropResult(doc);
    }
    doc->GetStorage()->SetSampleFormat(32, WAVE_DITHER_NONE);
}
BENCHMARK(BM_NormalizeTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SoxNormalize(benchmark::State& state) {
    for (auto _ : state)
        if (!bench::RunProgram({"sox", gWave, gFolder + "/sox-normalized.wav", "gain", "-n", "-1"}))
            return state.SkipWithError("sox failed");
}
BENCHMARK(BM_SoxNormalize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ConvertTask(benchmark::State& state) {
    CAudioDoc* doc = Doc();
    if (!doc) return state.SkipWithError("the document did not open");
    for (auto _ : state) {
        CConvertFormatTask task(doc->GetWave(), doc->GetStorage(), 44100, 2, 16, WAVE_DITHER_NOISE_SHAPING_AND_DITHER);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the task failed");
        DropResult(doc);
    }
    doc->GetStorage()->SetSampleFormat(32, WAVE_DITHER_NONE);
}
BENCHMARK(BM_ConvertTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SoxConvert(benchmark::State& state) {
    for (auto _ : state)
        if (!bench::RunProgram(
                {"sox", gWave, "-b", "16", gFolder + "/sox-44100.wav", "rate", "-v", "44100", "dither", "-s"}))
            return state.SkipWithError("sox failed");
}
BENCHMARK(BM_SoxConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The volume effect through the transform task into the storage.
void BM_TransformVolume(benchmark::State& state) {
    CAudioDoc* doc = Doc();
    if (!doc) return state.SkipWithError("the document did not open");
    CComPtr<IAudioTransform> volume;
    volume.CoCreateInstance(CLSID_Volume);
    if (!volume) return state.SkipWithError("no volume effect");
    CComQIPtr<IEffectParameters>(volume)->SetParameter(0, -1.0f);
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    for (auto _ : state) {
        CTransformTask task(doc->GetWave(), sink, volume, CSection(0, gFrames), 3);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the task failed");
        DropResult(doc);
    }
}
BENCHMARK(BM_TransformVolume)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The normalize's applying pass as a bare loop: read a block, scale it, write it.
void BM_PlainGainPass(benchmark::State& state) {
    CAudioDoc* doc = Doc();
    if (!doc) return state.SkipWithError("the document did not open");
    CComQIPtr<IWaveData> source(doc->GetWave());
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    const float gain = float(std::pow(10.0, -1.0 / 20.0));
    for (auto _ : state) {
        sink->SetFormat(kRate, kChannels);
        sink->Open();
        LONGLONG cursor = 0;
        source->Open(&cursor);
        CSafeArray block(VT_R4, ULONG(kTaskBlockFrames * kChannels));
        for (long long done = 0; done < gFrames; done += kTaskBlockFrames) {
            const long long n = std::min<long long>(kTaskBlockFrames, gFrames - done);
            if (n != kTaskBlockFrames) block = CSafeArray(VT_R4, ULONG(n * kChannels));
            source->Read(cursor, block);
            float* x = block.data<float>();
            for (long long i = 0; i < n * kChannels; ++i) x[i] *= gain;
            sink->Write(block);
        }
        source->Close(cursor);
        sink->Close();
        DropResult(doc);
    }
}
BENCHMARK(BM_PlainGainPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("tasks_bench");
    gFrames = bench::MinutesFromEnvironment(120) * 60 * kRate;
    dochar::RegisterEngine();
    gWave = gFolder + "/two-hours.wav";
    if (!bench::WriteMusicWave(gWave, kRate, kChannels, gFrames)) {
        std::fprintf(stderr, "cannot write the fixture into %s\n", gFolder.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    bench::PrintRatio(reporter, "peak normalize to -1 dB against sox gain -n -1", "BM_NormalizeTask",
                      "BM_SoxNormalize", 1.0);
    bench::PrintRatio(reporter, "48 -> 44.1 kHz, 16 bits, dithered against sox rate -v", "BM_ConvertTask",
                      "BM_SoxConvert", 1.0);
    bench::PrintRatio(reporter, "transform task (volume) against the plain gain pass", "BM_TransformVolume",
                      "BM_PlainGainPass", 1.05);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
