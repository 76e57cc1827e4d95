// The spectral analyses on an hour of 44.1 kHz stereo 16-bit audio that sox made, opened
// into the engine: the spectrum pass (N = 4096) beside a loop that runs the same frames,
// the same Kaiser window and magnitudes through FFTW straight from memory (goal: at
// most 1.5 times its time); the spectrogram (Width 2000, N = 8192) and the wavelet
// transform at its default settings on ten minutes, timed so that a change that slows
// them shows. SONAVELLE_BENCH_MINUTES shortens the hour.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "editor/AudioDocHost.h"
#include "processing/AnalysisTask.h"
#include "processing/WindowFunction.h"
#include "tests/doc/DocHarness.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSpectrumSize = 4096;
std::string gFolder;
std::string gWave;
long long gFrames = 0;
CComPtr<IWaveData> gAudio;
std::vector<short> gSamples;

// The fixture through the engine's import, as a document opens it.
CComPtr<IWaveData> Import(const std::string& path) {
    CComPtr<IImportFilter> filter;
    filter.CoCreateInstance(CLSID_WaveImport);
    CComPtr<IWaveStorage> storage;
    storage.CoCreateInstance(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    CComPtr<IWaveData> audio;
    if (!filter || !sink || filter->Open(CComBSTR(path), sink) != S_OK) return audio;
    storage->SetSampleFormat(16, 0);
    if (testcommon::RunEngineTask(filter) == S_OK) storage->GetWave(&audio);
    return audio;
}

void BM_SpectrumTask(benchmark::State& state) {
    WriteDocProfileInt("Spectrum", "FFTSize", kSpectrumSize);
    for (auto _ : state) {
        CAnalysisTask task(gAudio, CSection(0, gFrames), CAnalysisTask::kSpectrum);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the task failed");
        benchmark::DoNotOptimize(task.GetSpectrum().values.data());
    }
}
// The pass runs on the task's thread: its CPU column is the whole process's.
BENCHMARK(BM_SpectrumTask)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(2);

// The same frames (half-overlapping from the start), window, transform and average
// magnitudes, with FFTW's measured plan on the samples in memory.
void BM_SpectrumDirect(benchmark::State& state) {
    const int n = kSpectrumSize, bins = n / 2 + 1;
    std::vector<float> window(static_cast<std::size_t>(n));
    MakeWindowFunction(5, window.data(), n, 8.0f);
    float sum = 0;
    for (float w : window) sum += w;
    const float scale = 2.0f / sum / 32768.0f;
    float* in = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* out = fftwf_alloc_complex(std::size_t(bins));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    std::vector<float> spectrum(std::size_t(kChannels * bins));
    for (auto _ : state) {
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        long long frames = 0;
        for (long long pos = 0; pos < gFrames - n; pos += n / 2, ++frames)
            for (int c = 0; c < kChannels; ++c) {
                const short* x = gSamples.data() + pos * kChannels + c;
                for (int i = 0; i < n; ++i) in[i] = float(x[i * kChannels]) * scale * window[std::size_t(i)];
                fftwf_execute(plan);
                float* s = spectrum.data() + c * bins;
                for (int k = 0; k < bins; ++k) s[k] += std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
            }
        for (float& v : spectrum) v /= float(frames);
        benchmark::DoNotOptimize(spectrum.data());
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_SpectrumDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SpectrogramTenMinutes(benchmark::State& state) {
    WriteDocProfileInt("Spectrogram", "FFTSize", 8192);
    WriteDocProfileInt("Spectrogram", "Width", 2000);
    const long long frames = std::min<long long>(gFrames, 10LL * 60 * kRate);
    for (auto _ : state) {
        CAnalysisTask task(gAudio, CSection(0, frames), CAnalysisTask::kSpectrogram);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the task failed");
    }
}
BENCHMARK(BM_SpectrogramTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_WaveletTenMinutes(benchmark::State& state) {
    const long long frames = std::min<long long>(gFrames, 10LL * 60 * kRate);
    for (auto _ : state) {
        CAnalysisTask task(gAudio, CSection(0, frames), CAnalysisTask::kWavelet);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the task failed");
    }
}
BENCHMARK(BM_WaveletTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

bool MakeFixture() {
    // Ten seconds repeated: sox makes an hour of sines only slowly.
    const std::string piece = gFolder + "/ten-seconds.wav";
    const long long minutes = bench::MinutesFromEnvironment(60);
    if (!bench::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", piece, "synth", "10", "sine", "440",
                            "sine", "3000", "vol", "0.5"}) ||
        !bench::RunProgram({"sox", piece, gWave, "repeat", std::to_string(minutes * 6 - 1)}))
        return false;
    SF_INFO info{};
    SNDFILE* f = sf_open(gWave.c_str(), SFM_READ, &info);
    if (!f) return false;
    gFrames = info.frames;
    gSamples.resize(std::size_t(info.frames * info.channels));
    sf_read_short(f, gSamples.data(), sf_count_t(gSamples.size()));
    sf_close(f);
    gAudio = Import(gWave);
    return gAudio != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("frequency_bench");
    gWave = gFolder + "/one-hour.wav";
    dochar::RegisterEngine();
    if (!MakeFixture()) {
        std::fprintf(stderr, "cannot make the fixture in %s (sox installed?)\n", gFolder.c_str());
        return 1;
    }
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    bench::PrintRatio(reporter, "spectrum pass (N 4096) against FFTW from memory", "BM_SpectrumTask",
                      "BM_SpectrumDirect", 1.5);
    std::printf("spectrogram, Width 2000, N 8192, ten minutes: %.3f s\n", reporter.AggregateOf("BM_SpectrogramTenMinutes", "median"));
    std::printf("wavelet transform, default settings, ten minutes: %.3f s\n", reporter.AggregateOf("BM_WaveletTenMinutes", "median"));
    gAudio.Release();
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
