// Built-in effects on a 48 kHz stereo 16-bit WAV imported into storage: each run reads
// the stored audio, processes it and writes it into a new storage.
//   volume -3 dB   against `sox IN OUT gain -3` in the same run (goal: at most 1.0 ×);
//   equalizer (all ten bands moved) and reverb as × real time.
//
// SONAVELLE_BENCH_MINUTES sets the file's length (default 10). The run works in a
// private folder with a private registry, whose temporary folder setting points the
// storage there too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "sonorith/effects/EffectBase.h"
#include "sonorith/filters/FilterClasses.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr LONGLONG kBlockFrames = 16384;  // as the transform task hands them

std::string gFolder;
long long gFrames = 0;

const std::string& Fixture() {
    static const std::string path = [] {
        std::string p = gFolder + "/music.wav";
        return bench::WriteMusicWave(p, kRate, kChannels, gFrames) ? p : std::string();
    }();
    return path;
}

// The fixture in 16-bit storage, imported once; null when that fails.
IWaveData* Stored() {
    static CComPtr<IWaveData> wave = []() -> CComPtr<IWaveData> {
        if (Fixture().empty()) return nullptr;
        CComPtr<IImportFilter> filter = bench::Create<IImportFilter>(CLSID_WaveImport);
        CComPtr<IWaveStorage> storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        if (!filter || !sink || filter->Open(CComBSTR(Fixture().c_str()), sink) != S_OK) return nullptr;
        storage->SetSampleFormat(16, 0);
        CComPtr<IWaveData> w;
        if (bench::RunTask(filter) != S_OK || storage->GetWave(&w) != S_OK) return nullptr;
        return w;
    }();
    return wave;
}

// Stored audio through `effect` into a new 16-bit storage; the frames written.
LONGLONG ProcessIntoStorage(IWaveData* source, IAudioTransform* effect) {
    auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    storage->SetSampleFormat(16, 0);
    sink->SetFormat(kRate, kChannels);
    sink->Open();
    effect->Reset();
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
        if (FAILED(effect->Process(block, &out))) return -1;
        write(out ? out : block);
    }
    CSafeArray tail;
    effect->Drain(&tail);
    if (tail) write(tail);
    source->Close(cursor);
    sink->Close();
    return written;
}

void BM_Effect(benchmark::State& state, const CLSID& clsid, void (*setup)(IEffectParameters*)) {
    IWaveData* source = Stored();
    if (!source) return state.SkipWithError("cannot make the stored fixture");
    CComPtr<IAudioTransform> effect = bench::Create<IAudioTransform>(clsid);
    if (!effect || effect->Init(kRate, kChannels) != S_OK) return state.SkipWithError("cannot make the effect");
    setup(CComQIPtr<IEffectParameters>(effect));
    for (auto _ : state)
        if (ProcessIntoStorage(source, effect) < gFrames) return state.SkipWithError("frames lost");
    state.SetLabel(std::to_string(gFrames / kRate / 60) + " min");
}

void BM_Volume(benchmark::State& state) {
    BM_Effect(state, CLSID_Volume, [](IEffectParameters* p) { p->SetParameter(0, -3.0f); });
}
void BM_Equalizer(benchmark::State& state) {
    BM_Effect(state, CLSID_Equalizer, [](IEffectParameters* p) {
        for (LONG band = 0; band < 10; ++band) p->SetParameter(band, band % 2 ? 3.0f : -2.0f);
    });
}
void BM_Reverb(benchmark::State& state) {
    BM_Effect(state, CLSID_Reverb, [](IEffectParameters*) {});
}

void BM_SoxGain(benchmark::State& state) {
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    const std::string out = gFolder + "/sox.wav";
    for (auto _ : state) {
        if (!bench::RunProgram({"sox", Fixture(), out, "gain", "-3"})) return state.SkipWithError("sox failed or is not installed");
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
    }
}

#define EFFECT_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
EFFECT_BENCH(BM_Volume);
EFFECT_BENCH(BM_SoxGain);
EFFECT_BENCH(BM_Equalizer);
EFFECT_BENCH(BM_Reverb);

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(10) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_effects_bench");
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double audio = double(gFrames) / kRate;
    std::printf("\n%lld min of audio\n", gFrames / kRate / 60);
    bench::PrintRatio(reporter, "volume -3 dB / sox gain -3", "BM_Volume", "BM_SoxGain", 1.0);
    for (const char* name : {"BM_Equalizer", "BM_Reverb"})
        if (const double s = reporter.Of(name); s > 0) std::printf("%-12s %7.1f x real time\n", name + 3, audio / s);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
