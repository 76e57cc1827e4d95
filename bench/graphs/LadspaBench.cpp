// A LADSPA plug-in applied as a DirectX plug-in: the test gain plug-in over a two-hour
// 48 kHz stereo 16-bit WAV, opened into 16-bit storage, through the filter task into a
// new storage, beside "sox IN OUT ladspa -r <library> sv_gain 0.5 0" on the same
// file (which reads, processes and writes the file). SONAVELLE_BENCH_MINUTES shortens
// the audio; the ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "ladspa/LadspaFilter.h"
#include "ladspa/LadspaPlugin.h"
#include "processing/DXFilterTask.h"
#include "sonorith/effects/EffectBase.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
const std::string kPlugin = LADSPATEST_DIR "/ladspatest-gain.so";
long long gFrames = 0;
std::string gFolder;
std::string gWave;

// The WAV file as stored 16-bit audio, as opening it gives (read once).
IWaveData* Opened() {
    static CComPtr<IWaveData> audio = []() -> CComPtr<IWaveData> {
        SF_INFO info{};
        SNDFILE* file = sf_open(gWave.c_str(), SFM_READ, &info);
        if (!file) return nullptr;
        auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        storage->SetSampleFormat(16, WAVE_DITHER_NONE);
        sink->SetFormat(info.samplerate, static_cast<SHORT>(info.channels));
        sink->Open();
        // A short read shrinks the block to what was read; the next read gets its full
        // room back first, or libsndfile writes past the end of the shrunk array.
        const ULONG whole = 65536 * ULONG(info.channels);
        CSafeArray block(VT_R4, whole);
        for (;;) {
            if (block.size() != whole) {
                SAFEARRAYBOUND full{whole, 0};
                if (FAILED(SafeArrayRedim(block, &full))) break;
            }
            const sf_count_t n = sf_readf_float(file, block.data<float>(), 65536);
            if (n <= 0) break;
            if (n < 65536) {
                SAFEARRAYBOUND bound{ULONG(n * info.channels), 0};
                SafeArrayRedim(block, &bound);
            }
            sink->Write(block);
        }
        sf_close(file);
        sink->Close();
        CComPtr<IWaveData> wave;
        storage->GetWave(&wave);
        return wave;
    }();
    return audio;
}

void BM_FilterTask(benchmark::State& state) {
    if (!Opened()) return state.SkipWithError("the fixture did not open");
    const CLSID clsid = ladspahost::ClassIdOf(4201, "sv_gain");
    for (auto _ : state) {
        CComPtr<IBaseFilter> gain;
        if (FAILED(ladspahost::CreateLadspaFilter(kPlugin, "sv_gain", clsid, IID_PPV_ARGS(&gain))))
            return state.SkipWithError("the test plug-in did not load");
        CComQIPtr<IEffectParameters>(gain.p)->SetParameter(0, 0.5f);
        auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        storage->SetSampleFormat(16, WAVE_DITHER_NONE);
        CDXFilterTask task("bench", Opened(), CComQIPtr<IWaveSink>(storage.p), -1, CSection(0, gFrames));
        task.AddEffect(gain);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the graph failed");
        CSection done;
        if (!task.GetResultSection(done)) return state.SkipWithError("the task failed");
    }
}
BENCHMARK(BM_FilterTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SoxLadspa(benchmark::State& state) {
    for (auto _ : state) {
        if (!bench::RunProgram({"sox", gWave, gFolder + "/sox-gain.wav", "ladspa", "-r", kPlugin, "sv_gain", "0.5", "0"}))
            return state.SkipWithError("sox failed");
    }
}
BENCHMARK(BM_SoxLadspa)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("ladspa_bench");
    gFrames = bench::MinutesFromEnvironment(120) * 60 * kRate;
    SonorithRegisterStaticClasses();
    gWave = gFolder + "/two-hours.wav";
    if (!bench::RegisterLibrary("libfiltrane.so") || !bench::WriteMusicWave(gWave, kRate, kChannels, gFrames)) {
        std::fprintf(stderr, "ladspa_bench: cannot register the filters or write the fixture into %s\n", gFolder.c_str());
        return 1;
    }
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of 48 kHz stereo, 16 bits\n", gFrames / kRate / 60);
    bench::PrintRatio(reporter, "LADSPA gain through the filter task against sox ladspa", "BM_FilterTask",
                      "BM_SoxLadspa", 1.0);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
