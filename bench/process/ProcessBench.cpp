// Importing a 44.1 kHz stereo 16-bit WAV as a whole process, beside `sox FILE -n` run
// the same way (spawned and waited for, output discarded) in the same run on the same
// warm file. The importer is import_process, an engine client that finds the engine
// through the class registry as the editor does; its early stages show what a process
// pays before its first sample:
//   main     the dynamic loader and static constructors up to main;
//   objects  the engine loaded and its import filter and storage created;
//   open     the file opened (format, length, tags), no sample read;
//   import   the whole import into 16-bit storage, and the engine's clean end.
// The same import inside this process (the engine already loaded) is measured beside.
// Goal: the whole process at most 1.2 × sox.
//
// SONAVELLE_BENCH_MINUTES sets the file's length (default 10). The run works in a
// private folder with a private registry (the children inherit it), in which the
// engine of this build is registered. Every line is repeated (3 times by default) in
// random order with the others, so sox and each stage share the machine's load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Filters.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

std::string gFolder;
std::string gWave;
std::string gImporter;
long long gFrames = 0;

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * gFrames * kChannels * 2);
    state.SetLabel(std::to_string(gFrames / kRate / 60) + " min");
}

void RunEach(benchmark::State& state, const std::vector<std::string>& args) {
    if (gWave.empty()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state)
        if (!bench::RunProgram(args)) return state.SkipWithError((args[0] + " failed or is not installed").c_str());
    SetBytes(state);
}

void BM_Sox(benchmark::State& state) { RunEach(state, {"sox", gWave, "-n"}); }

void BM_Process(benchmark::State& state, const char* stage) {
    std::vector<std::string> args = {gImporter, gWave};
    if (*stage) args.push_back(stage);
    RunEach(state, args);
}

void BM_ImportInProcess(benchmark::State& state) {
    if (gWave.empty()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state) {
        CComPtr<IImportFilter> filter = bench::Create<IImportFilter>(CLSID_WaveImport);
        CComPtr<IWaveStorage> storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        if (!filter || !sink || filter->Open(CComBSTR(gWave.c_str()), sink) != S_OK)
            return state.SkipWithError("cannot open the fixture");
        storage->SetSampleFormat(16, 0);
        CComPtr<IWaveData> wave;
        if (testcommon::RunEngineTask(filter) != S_OK || storage->GetWave(&wave) != S_OK)
            return state.SkipWithError("import failed");
    }
    SetBytes(state);
}

#define PROCESS_BENCH(...) __VA_ARGS__->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)
PROCESS_BENCH(BENCHMARK(BM_Sox));
PROCESS_BENCH(BENCHMARK_CAPTURE(BM_Process, main, "main"));
PROCESS_BENCH(BENCHMARK_CAPTURE(BM_Process, objects, "objects"));
PROCESS_BENCH(BENCHMARK_CAPTURE(BM_Process, open, "open"));
PROCESS_BENCH(BENCHMARK_CAPTURE(BM_Process, import, ""));
PROCESS_BENCH(BENCHMARK(BM_ImportInProcess));

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(10) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_process_bench");
    gImporter = std::filesystem::path(std::filesystem::read_symlink("/proc/self/exe")).parent_path().string() +
                "/import_process";
    if (!bench::RegisterLibrary("libsonorith.so")) std::fprintf(stderr, "cannot register the engine\n");
    gWave = gFolder + "/music.wav";
    if (!bench::WriteMusicWave(gWave, kRate, kChannels, gFrames)) gWave.clear();
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of audio\n", gFrames / kRate / 60);
    bench::PrintRatio(reporter, "process import / sox      ", "BM_Process/import", "BM_Sox", 1.2);
    bench::PrintRatio(reporter, "in-process import / sox   ", "BM_ImportInProcess", "BM_Sox", 0);
    bench::PrintRatio(reporter, "process to main / sox     ", "BM_Process/main", "BM_Sox", 0);
    bench::PrintRatio(reporter, "process to objects / sox  ", "BM_Process/objects", "BM_Sox", 0);
    bench::PrintRatio(reporter, "process to open / sox     ", "BM_Process/open", "BM_Sox", 0);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
