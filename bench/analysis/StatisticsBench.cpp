// Statistics (command 32912) of an hour of 44.1 kHz stereo 16-bit audio that sox made,
// opened into the engine, beside `sox FILE -n stats` on the same file; goal: at most 1.2
// times sox's time. SONAVELLE_BENCH_MINUTES shortens the hour.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "processing/StatisticsTask.h"
#include "tests/doc/DocHarness.h"

namespace {

std::string gFolder;
std::string gWave;
LONGLONG gFrames = 0;
CComPtr<IWaveData> gAudio;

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

void BM_StatisticsTask(benchmark::State& state) {
    for (auto _ : state) {
        StatisticsTable table;
        CStatisticsTask task(gAudio, &table, CSection(0, gFrames));
        if (!bench::RunTaskToEnd(task) || table.size() != 9) return state.SkipWithError("the task failed");
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_StatisticsTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SoxStats(benchmark::State& state) {
    for (auto _ : state)
        if (!bench::RunProgram({"sox", gWave, "-n", "stats"})) return state.SkipWithError("sox failed");
}
BENCHMARK(BM_SoxStats)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

bool MakeFixture() {
    // Ten seconds repeated: sox makes an hour of sines only slowly.
    const std::string piece = gFolder + "/ten-seconds.wav";
    const long long minutes = bench::MinutesFromEnvironment(60);
    if (!bench::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", piece, "synth", "10", "sine", "440",
                            "sine", "3000", "vol", "0.5"}) ||
        !bench::RunProgram({"sox", piece, gWave, "repeat", std::to_string(minutes * 6 - 1)}))
        return false;
    gAudio = Import(gWave);
    return gAudio && SUCCEEDED(gAudio->GetLength(&gFrames)) && gFrames > 0;
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("statistics_bench");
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
    bench::PrintRatio(reporter, "statistics of the hour against sox stats", "BM_StatisticsTask", "BM_SoxStats", 1.2);
    gAudio.Release();
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
