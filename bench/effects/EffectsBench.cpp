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

#include "bench/RatioReporter.h"
#include "bench/effects/StoredRun.h"
#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "sonorith/effects/EffectBase.h"

namespace {

using effectbench::kChannels;
using effectbench::kRate;

std::string gFolder;
long long gFrames = 0;

IWaveData* Stored() { return effectbench::StoredMusic(gFolder, gFrames); }

void BM_Effect(benchmark::State& state, const CLSID& clsid, void (*setup)(IEffectParameters*)) {
    IWaveData* source = Stored();
    if (!source) return state.SkipWithError("cannot make the stored fixture");
    CComPtr<IAudioTransform> effect = bench::Create<IAudioTransform>(clsid);
    if (!effect || effect->Init(kRate, kChannels) != S_OK) return state.SkipWithError("cannot make the effect");
    setup(CComQIPtr<IEffectParameters>(effect));
    for (auto _ : state)
        if (effectbench::ProcessIntoStorage(source, effect) < gFrames) return state.SkipWithError("frames lost");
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
    if (!Stored()) return state.SkipWithError("cannot write the fixture");
    const std::string in = gFolder + "/music.wav", out = gFolder + "/sox.wav";
    for (auto _ : state) {
        if (!bench::RunProgram({"sox", in, out, "gain", "-3"})) return state.SkipWithError("sox failed or is not installed");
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
    return effectbench::RunBenchmarks(argc, argv, "sonavelle_effects_bench", 10, gFolder, gFrames,
                                      [](const bench::RatioReporter& reporter) {
        bench::PrintRatio(reporter, "volume -3 dB / sox gain -3", "BM_Volume", "BM_SoxGain", 1.0);
        const double audio = double(gFrames) / kRate;
        for (const char* name : {"BM_Equalizer", "BM_Reverb"})
            if (const double s = reporter.AggregateOf(name, "median"); s > 0)
                std::printf("%-12s %7.1f x real time (median of the rounds)\n", name + 3, audio / s);
    });
}
