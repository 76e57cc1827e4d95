// Time stretch and transpose on a 48 kHz stereo 16-bit WAV imported into storage, beside
// Rubber Band called directly on the same stored audio with the same stretcher options:
// both read the stored audio, process it and write it into a new storage.
//   time stretch to 150 % tempo   against the stretcher at time ratio 100/150;
//   transpose by +7 semitones      against the stretcher at pitch scale 2^(7/12).
// Goal: at most 1.1 × the direct stretcher's time.
//
// SONAVELLE_BENCH_MINUTES sets the file's length (default 2: the stretcher is slow). The
// run works in a private folder with a private registry, whose temporary folder setting
// points the storage there too.
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/effects/StoredRun.h"
#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "sonorith/effects/EffectBase.h"

namespace {

using effectbench::kBlockFrames;
using effectbench::kChannels;
using effectbench::kRate;
using RubberBand::RubberBandStretcher;

constexpr double kTempo = 150;
constexpr double kSemitones = 7;

std::string gFolder;
long long gFrames = 0;

IWaveData* Stored() { return effectbench::StoredMusic(gFolder, gFrames); }

// What a program that uses the library itself would write: whole blocks into the
// stretcher, whatever is ready back out.
class DirectStretcher {
public:
    DirectStretcher(double timeRatio, double pitchScale)
        : rb_(kRate, kChannels,
              RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
                  RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionChannelsTogether,
              timeRatio, pitchScale),
          planar_(kChannels, std::vector<float>(kBlockFrames)) {
        rb_.setMaxProcessSize(kBlockFrames);
        for (auto& p : planar_) pointers_.push_back(p.data());
    }

    HRESULT Process(SAFEARRAY* block, CSafeArray& out) {
        const auto* in = static_cast<const float*>(block->pvData);
        const std::size_t frames = SafeArrayElementCount(block) / kChannels;
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < kChannels; ++c) planar_[c][f] = in[f * kChannels + c];
        rb_.process(pointers_.data(), frames, false);
        return Collect(out);
    }

    void Drain(CSafeArray& tail) {
        rb_.process(pointers_.data(), 0, true);
        Collect(tail);
    }

private:
    HRESULT Collect(CSafeArray& out) {
        std::vector<float> interleaved;
        for (int available = rb_.available(); available > 0; available = rb_.available()) {
            const std::size_t n = rb_.retrieve(pointers_.data(), std::min<std::size_t>(std::size_t(available), kBlockFrames));
            if (n == 0) break;
            for (std::size_t f = 0; f < n; ++f)
                for (int c = 0; c < kChannels; ++c) interleaved.push_back(planar_[c][f]);
        }
        out.Attach(sonorith::effects::NewFloatBlock(interleaved.data(), interleaved.size()));
        return out ? S_OK : E_OUTOFMEMORY;
    }

    RubberBandStretcher rb_;
    std::vector<std::vector<float>> planar_;
    std::vector<float*> pointers_;
};

// Output shorter than this means audio went missing (the stretcher's own latency aside).
bool LengthPlausible(LONGLONG written, double timeRatio) {
    return std::abs(double(written) - double(gFrames) * timeRatio) < 0.01 * double(gFrames) * timeRatio + kRate;
}

void BM_Effect(benchmark::State& state, const CLSID& clsid, LONG param, float value, double timeRatio) {
    IWaveData* source = Stored();
    if (!source) return state.SkipWithError("cannot make the stored fixture");
    CComPtr<IAudioTransform> effect = bench::Create<IAudioTransform>(clsid);
    CComQIPtr<IEffectParameters> parameters(effect);
    if (!parameters || parameters->SetParameter(param, value) != S_OK || effect->Init(kRate, kChannels) != S_OK)
        return state.SkipWithError("cannot make the effect");
    for (auto _ : state)
        if (!LengthPlausible(effectbench::ProcessIntoStorage(source, effect), timeRatio))
            return state.SkipWithError("wrong length");
    state.SetLabel(std::to_string(gFrames / kRate / 60) + " min");
}

void BM_Direct(benchmark::State& state, double timeRatio, double pitchScale) {
    IWaveData* source = Stored();
    if (!source) return state.SkipWithError("cannot make the stored fixture");
    for (auto _ : state) {
        DirectStretcher direct(timeRatio, pitchScale);
        const LONGLONG written = effectbench::ProcessIntoStorage(
            source, [&direct](SAFEARRAY* block, CSafeArray& out) { return direct.Process(block, out); },
            [&direct](CSafeArray& tail) { direct.Drain(tail); });
        if (!LengthPlausible(written, timeRatio)) return state.SkipWithError("wrong length");
    }
    state.SetLabel(std::to_string(gFrames / kRate / 60) + " min");
}

void BM_TimeStretch(benchmark::State& state) { BM_Effect(state, CLSID_TimeStretch, 0, float(kTempo), 100 / kTempo); }
void BM_RubberBandTime(benchmark::State& state) { BM_Direct(state, 100 / kTempo, 1.0); }
void BM_Transpose(benchmark::State& state) { BM_Effect(state, CLSID_Transpose, 0, float(kSemitones), 1.0); }
void BM_RubberBandPitch(benchmark::State& state) { BM_Direct(state, 1.0, std::exp2(kSemitones / 12)); }

// One pass of the two minutes per round (13 to 31 s each, within a few per cent of each
// other): three passes made the run last twelve minutes.
#define STRETCH_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
STRETCH_BENCH(BM_TimeStretch);
STRETCH_BENCH(BM_RubberBandTime);
STRETCH_BENCH(BM_Transpose);
STRETCH_BENCH(BM_RubberBandPitch);

}  // namespace

int main(int argc, char** argv) {
    return effectbench::RunBenchmarks(argc, argv, "sonavelle_stretch_bench", 2, gFolder, gFrames,
                                      [](const bench::RatioReporter& reporter) {
        bench::PrintRatio(reporter, "time stretch 150 % / Rubber Band", "BM_TimeStretch", "BM_RubberBandTime", 1.1);
        bench::PrintRatio(reporter, "transpose +7 / Rubber Band", "BM_Transpose", "BM_RubberBandPitch", 1.1);
        const double audio = double(gFrames) / kRate;
        for (const char* name : {"BM_TimeStretch", "BM_Transpose"})
            if (const double s = reporter.AggregateOf(name, "median"); s > 0)
                std::printf("%-12s %7.1f x real time (median of the rounds)\n", name + 3, audio / s);
    });
}
